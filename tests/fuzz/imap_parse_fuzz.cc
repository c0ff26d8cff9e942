// libFuzzer target over the IMAP response readers: the framing of a
// response with its literals, every response's parse, the FETCH
// attributes and the capability list, and the mailbox-name writers on the
// same bytes. The first byte chooses the literal limit.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "email/imap/imap_parse.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint64_t maxLiteral = uint64_t{input.Byte()} << 8;
  const std::string text = input.Rest();
  std::string_view rest = text;
  while (!rest.empty()) {
    email::ImapFrame frame = email::FindImapResponse(rest, maxLiteral);
    if (frame.status != email::ImapFrame::kComplete) break;
    if (frame.length == 0 || frame.length > rest.size()) std::abort();
    std::string_view response = rest.substr(0, frame.length);
    email::ImapResponse parsed = email::ParseImapResponse(response);
    if (parsed.text.size() > response.size()) std::abort();
    email::ImapFetch fetch;
    if (email::ParseImapFetch(response, &fetch) && fetch.body().size() > response.size()) std::abort();
    email::ParseImapCapabilities(parsed.text);
    rest.remove_prefix(frame.length);
  }
  std::string out;
  if (email::EncodeImapMailbox(text, &out)) {
    for (char c : out) {
      if (c < 0x20 || c > 0x7E) std::abort();  // only printable ASCII goes out
    }
  }
  if (email::QuoteImapString(text, &out) && out.size() < text.size() + 2) std::abort();
  email::PercentDecode(text, &out);
  return 0;
}
