#include "email/smtp/body_part.h"

#include <cstdio>
#include <cstring>

#include "common/debug_log.h"
#include "email/base/base64_coder.h"
#include "email/smtp/content_encoders.h"
#include "email/smtp/mail_address.h"
#include "platform/platform.h"

namespace email {
namespace {

// File bytes read per block: a whole number of 57-byte groups, so that the
// 76-column base64 lines of consecutive blocks join seamlessly.
constexpr size_t kReadBlock = 57 * 16384;

std::string NormaliseLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out.append("\r\n", 2);
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Opens an existing regular file for reading; nullptr for a missing file or
// a directory.
std::FILE* OpenRegularFile(const std::string& path) { return platform::OpenFileForReading(path); }

// The file's size, or -1 when it cannot be read.
long FileSize(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(f);
  if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

// The file name with its extension, without directories or a drive.
std::string FileNameOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  if (cut != std::string::npos) return path.substr(cut + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(2);
  return path;
}

// RFC 2045 tspecials, space and control bytes: a value holding one must be
// quoted.
bool NeedsQuotes(const std::string& value) {
  for (unsigned char c : value) {
    if (c <= 32 || c == 127 || std::strchr("()<>@,;:\\\"/[]?=", c) != nullptr) return true;
  }
  return false;
}

// The Content-Type name value: as it is for a plain ASCII name, quoted when
// it holds specials, RFC 2047 encoded words in quotes (as common mail
// programs write it) when it holds bytes above 127.
std::string TypeNameParameter(const std::string& name, const std::string& charset) {
  if (HoldsHighBytes(name)) return "\"" + EncodeWords(name, charset, true) + "\"";
  return NeedsQuotes(name) ? QuotedString(name) : name;
}

// RFC 2231 attribute-char: the bytes a parameter value may carry unescaped.
bool IsAttributeChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$&+-.^_`|~", c) != nullptr;
}

// Encoded text per continuation line of a long RFC 2231 file name.
constexpr size_t kFilenameSegment = 60;

// The Content-Disposition file name, with the white space before it:
// filename="..." for an ASCII name;
// RFC 2231 filename*=charset''%XX... for one with bytes above 127, cut into
// filename*0*=, filename*1*=, ... lines when long (escapes stay whole).
std::string DispositionFilename(const std::string& name, const std::string& charset) {
  if (!HoldsHighBytes(name)) return " filename=" + QuotedString(name);
  std::vector<std::string> segments(1);
  for (unsigned char c : name) {
    std::string piece(1, static_cast<char>(c));
    if (!IsAttributeChar(c)) piece = {'%', HexDigit(c >> 4), HexDigit(c & 15)};
    if (segments.back().size() + piece.size() > kFilenameSegment) segments.emplace_back();
    segments.back() += piece;
  }
  if (segments.size() == 1) return " filename*=" + charset + "''" + segments[0];
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    out += (i == 0 ? "\r\n filename*0*=" + charset + "''"
                   : ";\r\n filename*" + std::to_string(i) + "*=") +
           segments[i];
  }
  return out;
}

}  // namespace

BodyPart::BodyPart() : boundary_(platform::NewUuidText()) {}

BodyPart::BodyPart(const BodyPart& other) { CopyFrom(other); }

BodyPart& BodyPart::operator=(const BodyPart& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

BodyPart::~BodyPart() = default;

void BodyPart::CopyFrom(const BodyPart& other) {
  filePath_ = other.filePath_;
  name_ = other.name_;
  contentType_ = other.contentType_;
  charset_ = other.charset_;
  contentBase_ = other.contentBase_;
  text_ = other.text_;
  boundary_ = other.boundary_;
  std::vector<std::unique_ptr<BodyPart>> copies;
  for (const auto& child : other.children_) {
    copies.push_back(std::make_unique<BodyPart>(*child));
    copies.back()->parent_ = this;
  }
  children_.swap(copies);
}

void BodyPart::SetText(const std::string& text) {
  ReplaceText(text);
  contentType_ = "text/plain";
}

void BodyPart::ReplaceText(const std::string& text) { text_ = NormaliseLineEnds(text); }

bool BodyPart::SetAttachment(const std::string& path) {
  if (path.empty()) return false;
  std::FILE* f = OpenRegularFile(path);
  if (f == nullptr) {
    common::DebugLog::Format("Failed to get the status for file %s, probably does not exist\n",
                        path.c_str());
    return false;
  }
  std::fclose(f);
  filePath_ = path;
  name_ = LineBreaksToSpaces(FileNameOf(path));  // it goes into two header lines
  contentType_ = "application/octet-stream";
  return true;
}

std::string BodyPart::HeaderText() const {
  const std::string& boundary = parent_ ? parent_->boundary_ : boundary_;
  std::string header;
  if (isAttachment()) {
    const std::string& nameCharset = parent_ ? parent_->charset_ : charset_;
    header = "\r\n\r\n--" + boundary + "\r\nContent-Type: " + contentType_ +
             "; charset=" + charset_ + "; name=" + TypeNameParameter(name_, nameCharset) +
             "\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment;" +
             DispositionFilename(name_, nameCharset) + "\r\n";
  } else {
    header = "\r\n--" + boundary + "\r\nContent-Type: " + contentType_ + "; charset=" + charset_ +
             "\r\nContent-Transfer-Encoding: quoted-printable\r\n";
  }
  if (!contentBase_.empty()) header += "Content-Base: " + contentBase_ + "\r\n";
  header += "\r\n";
  return header;
}

bool BodyPart::BodyText(std::string* out) const {
  if (isAttachment()) return AppendFileBody(out, nullptr);
  QuotedPrintableEncode(text_.data(), text_.size(), out);
  return true;
}

bool BodyPart::StreamBody(const PieceTaker& take) const {
  std::string piece;
  if (isAttachment()) return AppendFileBody(&piece, &take);
  QuotedPrintableEncode(text_.data(), text_.size(), &piece);
  return take(piece);
}

bool BodyPart::AppendFileBody(std::string* out, const PieceTaker* take) const {
  std::FILE* f = OpenRegularFile(filePath_);
  if (f == nullptr) {
    common::DebugLog::Write("No bodypart body text or filename specified!\n");
    return false;
  }
  long size = FileSize(f);
  if (size < 0) {
    common::DebugLog::Format("Failed to get the length of the file, %s\n", filePath_.c_str());
    std::fclose(f);
    return true;
  }
  const size_t start = out->size();
  size_t left = static_cast<size_t>(size);
  std::vector<unsigned char> block(left < kReadBlock ? left : kReadBlock);
  out->reserve(start + Base64Coder::EncodedLinesSize(take ? block.size() : left,
                                                     kAttachmentLineLength));
  bool ok = true;
  while (ok && left > 0) {
    size_t want = left < block.size() ? left : block.size();
    ok = std::fread(block.data(), 1, want, f) == want;
    if (ok) Base64Coder::AppendEncodedLines(block.data(), want, kAttachmentLineLength, out);
    if (ok && take != nullptr) {
      ok = (*take)(*out);
      out->clear();
    }
    left -= want;
  }
  std::fclose(f);
  if (!ok) out->resize(start);
  return ok;
}

std::string BodyPart::FooterText() const {
  if (children_.empty()) return std::string();
  return "\r\n--" + boundary_ + "--";
}

size_t BodyPart::BodyTextSizeHint() const {
  if (!isAttachment()) return text_.size() + text_.size() / 16 + 16;
  std::FILE* f = OpenRegularFile(filePath_);
  if (f == nullptr) return 0;
  long size = FileSize(f);
  std::fclose(f);
  return size > 0 ? Base64Coder::EncodedLinesSize(static_cast<size_t>(size), kAttachmentLineLength)
                  : 0;
}

BodyPart* BodyPart::AddChild(const BodyPart& child) {
  children_.push_back(std::make_unique<BodyPart>(child));
  children_.back()->parent_ = this;
  return children_.back().get();
}

void BodyPart::RemoveChildren() { children_.clear(); }

}  // namespace email
