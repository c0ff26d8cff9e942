// libFuzzer target over the POP3 reply readers: the STAT line, the LIST
// and UIDL listings and the stuffing undo of a message reply. The first
// byte chooses the UIDL count bound.
#include <cstdlib>
#include <string>
#include <vector>

#include "email/pop3/pop3_parse.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  int32_t count = input.Byte();
  std::string reply = input.Rest();
  int32_t messages = -1, total = -1;
  int stored = email::ParseStatReply(reply, &messages, &total);
  if (stored < 0 || stored > 2) std::abort();
  email::ParseLeadingNumber(reply);
  std::vector<int32_t> sizes;
  email::ParseSizeListing(reply, &sizes);
  if (sizes.size() > reply.size()) std::abort();  // one size per separator at most
  std::vector<std::string> ids;
  email::ParseIdListing(reply, count, &ids);
  if (ids.size() > static_cast<size_t>(count)) std::abort();
  for (const std::string& id : ids) {
    if (id.size() > 1011) std::abort();
  }
  std::string message = email::MessageFromReply(reply);
  if (message.size() > reply.size()) std::abort();  // undoing the stuffing only shortens
  return 0;
}
