// libFuzzer target over the received mail's header fields: HeaderItem by
// name and occurrence, the fixed fields, and DecodeEncodedWord on each.
// Input: a field name, NUL, an occurrence byte, then the message text.
#include <cstdlib>
#include <string>

#include "email/mime/encoded_word.h"
#include "email/pop3/mail_content.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  std::string name = input.Text();
  int32_t occurrence = input.Byte() % 4;
  std::string text = input.Rest();
  email::MailContent mail;
  mail.SetText(text.data(), static_cast<int32_t>(text.size()));
  std::string item = mail.HeaderItem(name.c_str(), occurrence);
  // A field's value never reaches past the header block.
  if (item.size() > text.size()) std::abort();
  email::DecodeEncodedWord(item);
  for (const std::string& field : {mail.Subject(), mail.From(), mail.Date(), mail.To(), mail.Cc(),
                                   mail.ReplyTo()}) {
    std::string decoded = email::DecodeEncodedWord(field);
    if (decoded.size() > field.size()) std::abort();  // decoding never lengthens
  }
  email::DecodeEncodedWord(text);
  mail.HeaderBlock();
  return 0;
}
