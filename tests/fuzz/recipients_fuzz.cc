// libFuzzer target over ParseRecipients: any text either parses into
// records whose addresses are non-empty and free of line breaks, or fails.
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
  if (!ok && !records.empty()) std::abort();  // a failed parse adds nobody
  for (const email::MailAddress& record : records) {
    if (record.address.empty() || email::HoldsLineBreakOrNul(record.address) ||
        email::HoldsLineBreakOrNul(record.displayName) ||
        record.address.size() + record.displayName.size() > text.size()) {
      std::abort();
    }
    record.Format();
  }
  return 0;
}
