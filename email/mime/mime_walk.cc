/*
 * Walks the parts of a raw message once and, depending on the mode, lists attachments and notes
 * the kinds of text, collects inline text, or writes one attachment to a file. Each static entry
 * point builds its own stream, reader and walk, sets the fields of its mode and starts at Message.
 * Message reads a header and hands the part to itself, Multipart or Leaf, and Leaf passes
 * attachments on to Attachment. The whole recursion shares one reader and one set of scratch
 * fields, so a part must be read to its end before its sibling starts.
 */
#include "email/mime/mime_walk.h"

#include "email/mime/encoded_word.h"
#include "email/mime/file_name.h"
#include "email/mime/memory_stream.h"
#include "email/mime/part_reader.h"
#include "email/mime/transfer_decoder.h"
#include "platform/charset.h"

namespace email {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// `word` starts with the lower-case `prefix`, without regard to letter case.
bool StartsNoCase(const char* word, const char* prefix) {
  for (; *prefix; ++word, ++prefix) {
    if (*word == '\0' || Lower(*word) != *prefix) return false;
  }
  return true;
}

bool EqualsNoCase(const char* word, const char* other) {
  // The index is evaluated only after the prefix matched, so `word` is at least that long.
  return StartsNoCase(word, other) && word[std::char_traits<char>::length(other)] == '\0';
}

// Whether a field value (running to the end of its field) holds a '/'.
bool ValueHasSlash(const char* value) {
  for (const char* p = value; *p; ++p) {
    if (*p == '/') return true;
    // A LF followed by a space or tab is a folded line and the value goes on; without this stop a
    // '/' in a later field would count.
    if (*p == '\n' && p[1] != ' ' && p[1] != '\t') return false;
  }
  return false;
}

}  // namespace

void MimeWalk::Scan(const char* text, size_t length, ScanTarget* target) {
  MemoryStream stream(text, length);
  PartReader reader(&stream);
  MimeWalk walk(MimeWalkMode::kScan, &reader);
  walk.scan_ = target;
  walk.Message("text/plain", false);
}

std::string MimeWalk::ExtractText(const char* text, size_t length, int32_t selector,
                                  const std::string& toCharset) {
  std::string output;
  MemoryStream stream(text, length);
  PartReader reader(&stream);
  MimeWalk walk(MimeWalkMode::kExtractText, &reader);
  walk.selector_ = selector;
  walk.output_ = &output;
  walk.toCharset_ = toCharset;
  walk.Message("text/plain", false);
  return output;
}

// The walk counts down from k at each attachment it meets; when k exceeds their number, saved_
// keeps its initial kNoSuchPart.
FileSave MimeWalk::SaveAttachment(const char* text, size_t length, int32_t k, const char* path,
                                  platform::PathCharset charset) {
  if (k <= 0) return FileSave::kNoSuchPart;
  MemoryStream stream(text, length);
  PartReader reader(&stream);
  MimeWalk walk(MimeWalkMode::kSaveAttachment, &reader);
  walk.countdown_ = k;
  walk.path_ = path;
  walk.pathCharset_ = charset;
  walk.Message("text/plain", false);
  return walk.saved_;
}

void MimeWalk::Message(const char* defaultType, bool inAppleDouble) {
  ReadPartHeader(reader_, &header_);
  const char* type = header_.At(header_.contentType);
  // A value without '/' counts as absent: a multipart/digest child with "Content-Type: text" is
  // read as message/rfc822.
  if (type == nullptr || !ValueHasSlash(type)) type = defaultType;
  ParseContentType(type, &contentType_);
  const char* word = contentType_.type();

  bool rfc822 = EqualsNoCase(word, "message/rfc822");
  bool multipart = !rfc822 && StartsNoCase(word, "multipart/");
  if ((!rfc822 && StartsNoCase(word, "message/")) ||
      ((rfc822 || multipart) && nesting_ >= kMaxNesting)) {
    // With nesting_ at 64 a further container is not entered, which bounds the recursion. Its body
    // is still consumed, so that the enclosing multipart can go on to its next delimiter.
    reader_->SkipToEnd();
    return;
  }
  if (rfc822) {
    ++nesting_;
    // The embedded message's header starts right where this part's header ended. Reading it
    // overwrites header_ and contentType_, so `word` must not be used afterwards.
    Message("text/plain", false);
    --nesting_;
  } else if (multipart) {
    ++nesting_;
    Multipart(word);
    --nesting_;
  } else {
    Leaf(inAppleDouble);
  }
}

void MimeWalk::Multipart(const char* typeWord) {
  const char* childType =
      EqualsNoCase(typeWord, "multipart/digest") ? "message/rfc822" : "text/plain";
  // The flag reaches direct children only: a nested multipart works out its own, and an embedded
  // message starts with false.
  bool appleDouble = EqualsNoCase(typeWord, "multipart/appledouble");
  // The children overwrite the walk's scratch: take what is needed first.
  if (!GetParam(contentType_, "boundary", &name_)) name_.clear();
  reader_->PushBoundary(name_);
  // A delimiter on the very first line of the body follows a line end too.
  reader_->UnreadChar('\n');
  reader_->SkipToEnd();  // the preamble
  while (!reader_->ReadBoundary()) Message(childType, appleDouble);
  reader_->SkipToEnd();  // the epilogue
}

void MimeWalk::Leaf(bool inAppleDouble) {
  const PartHeader& header = header_;
  const char* word = contentType_.type();
  const char* disposition = header.At(header.disposition);
  // The disposition is parsed into disposition_ because contentType_ is still needed below, for
  // the type word and the charset.
  bool hasFileName = GetPartFileName(disposition, contentType_, &disposition_, &filename_);
  bool isText = StartsNoCase(word, "text/");

  // Top-level text in base64 or quoted-printable does not stop here and is handled as inline text.
  if (reader_->Depth() == 0 && isText && header.transferEncoding == TransferEncoding::kNone &&
      !hasFileName) {
    reader_->SkipToEnd();  // a plain single-part message: read through the raw body
    return;
  }
  // A file name outranks the type: text/plain with name="a.txt" is an attachment. Nameless text of
  // another subtype, such as text/calendar, is neither attachment nor inline text and is skipped
  // at the end.
  if (inAppleDouble || !isText || hasFileName) {
    Attachment(hasFileName ? &filename_ : nullptr, word, header.transferEncoding);
    return;
  }
  bool plain = EqualsNoCase(word, "text/plain");
  bool html = EqualsNoCase(word, "text/html");
  if (mode_ == MimeWalkMode::kScan) {
    if (plain) *scan_->hasPlain = 1;
    if (html) *scan_->hasHtml = 1;
  } else if (mode_ == MimeWalkMode::kExtractText &&
             ((plain && selector_ == 1) || (html && selector_ == 0))) {
    if (toCharset_.empty()) {
      DecodePartToText(reader_, header.transferEncoding, output_);
      return;
    }
    std::string charset;
    // GetParam can fail after copying part of a value whose quote never closes, so the leftover is
    // cleared.
    if (!GetParam(contentType_, "charset", &charset)) charset.clear();
    std::string decoded;
    DecodePartToText(reader_, header.transferEncoding, &decoded);
    if (charset.empty() || platform::SameCharset(charset, "us-ascii")) {
      *output_ += ConvertUndeclared(decoded, std::string(), toCharset_);
    } else {
      *output_ += ConvertFromCharset(decoded, charset, toCharset_);
    }
    return;
  }
  reader_->SkipToEnd();
}

void MimeWalk::Attachment(std::string* displayName, const char* typeWord,
                          TransferEncoding encoding) {
  if (mode_ == MimeWalkMode::kScan) {
    // Names are appended, so the number equals the k of SaveAttachment only if the list was empty
    // when the scan began.
    int32_t number = static_cast<int32_t>(scan_->attachmentNames->size()) + 1;
    scan_->attachmentNames->push_back(
        SavedFileName(displayName ? *displayName : std::string(), number, typeWord));
  } else if (mode_ == MimeWalkMode::kSaveAttachment && --countdown_ == 0) {
    // Later attachments push the count below zero, so only one part is ever written.
    saved_ = SavePartToFile(reader_, typeWord, encoding, path_, pathCharset_);
    return;
  }
  reader_->SkipToEnd();
}

}  // namespace email
