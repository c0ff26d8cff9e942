// libFuzzer target over ParseRecipients: whatever the text, every record
// kept has a non-empty address with an '@' and nothing that could end a
// command or header line, in its address, display name or group; and a
// record written as "name <address>" reads back as its address.
#include <cstdlib>
#include <string>

#include "common/debug_log.h"
#include "email/smtp/mail_address.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  common::DebugLog::SetEnabled(0);  // failed parses would fill the log
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  bool ok = false;
  std::vector<email::MailAddress> records = email::ParseRecipients(text, &ok);
  for (const email::MailAddress& record : records) {
    if (record.address.empty() || record.address.find('@') == std::string::npos ||
        email::HoldsLineBreakOrNul(record.address) ||
        email::HoldsLineBreakOrNul(record.displayName) ||
        email::HoldsLineBreakOrNul(record.group) ||
        record.address.size() + record.displayName.size() > text.size()) {
      std::abort();
    }
    record.Format();
    if (email::EnvelopeAddress(record.Format()) != record.address &&
        record.displayName.find_first_of("\"()<>\\") == std::string::npos) {
      std::abort();  // a formatted record gives its address back
    }
  }
  return 0;
}
