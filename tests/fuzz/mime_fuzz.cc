// libFuzzer target over the MIME decoder: the header reader and its field
// parsers, and the three walk modes through the mail store.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "email/mime/encoded_word.h"
#include "email/mime/memory_stream.h"
#include "email/mime/part_header.h"
#include "email/mime/part_reader.h"
#include "email/mime/transfer_decoder.h"
#include "email/pop3/mail_content.h"
#include "tests/fuzz/reader_oracle.h"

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

// Splits a body into parts at the boundaries on its first line and decodes
// each part, rotating through the decoders; `reference` reads byte by byte.
std::vector<std::string> Split(const uint8_t* data, size_t size, bool reference) {
  const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
  size_t first = lf ? static_cast<size_t>(lf - data) : size;
  std::string line(reinterpret_cast<const char*>(data), first);
  size_t skip = lf ? first + 1 : size;
  email::MemoryStream stream(data + skip, size - skip);
  email::PartReader reader(&stream);
  for (size_t at = 0, n = 0; at <= line.size() && n < 3; ++n) {
    size_t space = line.find(' ', at);
    if (space == std::string::npos) space = line.size();
    reader.PushBoundary(line.substr(at, space - at));
    at = space + 1;
  }
  reader.UnreadChar('\n');
  std::vector<std::string> parts;
  int k = 0;
  do {
    fuzz::Decoding d = static_cast<fuzz::Decoding>(k++ % 5);
    if (reference) {
      parts.push_back(fuzz::ReferenceDecode(&reader, d));
      continue;
    }
    std::string out;
    email::StringSink sink(&out);
    switch (d) {
      case fuzz::Decoding::kCopy: email::CopyPart(&reader, &sink); break;
      case fuzz::Decoding::kBase64: email::DecodeBase64Part(&reader, &sink, false); break;
      case fuzz::Decoding::kBase64DropCr: email::DecodeBase64Part(&reader, &sink, true); break;
      case fuzz::Decoding::kQuotedPrintable:
        email::DecodeQuotedPrintablePart(&reader, &sink, false);
        break;
      case fuzz::Decoding::kQuotedPrintableDropCr:
        email::DecodeQuotedPrintablePart(&reader, &sink, true);
        break;
    }
    parts.push_back(out);
  } while (!reader.ReadBoundary() && parts.size() < 10000);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeader(data, size);
  // The block-reading decoders must agree with the byte-at-a-time reading.
  if (Split(data, size, false) != Split(data, size, true)) std::abort();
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
