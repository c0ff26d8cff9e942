// libFuzzer target over the MIME decoder: the header reader and its field
// parsers, and the three walk modes through the mail store.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "email/mime/encoded_word.h"
#include "email/mime/memory_stream.h"
#include "email/mime/part_header.h"
#include "email/mime/part_reader.h"
#include "email/pop3/mail_content.h"

namespace {

void FuzzHeader(const uint8_t* data, size_t size) {
  email::MemoryStream stream(data, size);
  email::PartReader reader(&stream);
  email::PartHeader header;
  email::ReadPartHeader(&reader, &header);
  if (const char* type = header.At(header.contentType)) {
    email::ContentType contentType;
    email::ParseContentType(type, &contentType);
    std::string value;
    email::GetParam(contentType, "boundary", &value);
    email::GetParam(contentType, "name", &value);
  }
  if (const char* disposition = header.At(header.disposition)) {
    std::string filename;
    email::GetDispositionFilename(disposition, &filename);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeader(data, size);
  email::MailContent mail;
  mail.SetText(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  mail.Scan();
  mail.BodyText(1);
  mail.BodyText(0);
  email::DecodeEncodedWord(mail.HeaderItem("Subject", 0));
  mail.ReplyTo();
  // The run script starts the fuzzer in a scratch folder of its own.
  const char* path = "mime_fuzz_attachment.bin";
  for (int32_t k = 0; k <= mail.AttachmentCount() + 1 && k < 8; ++k) mail.SaveAttachment(k, path);
  std::remove(path);
  return 0;
}
