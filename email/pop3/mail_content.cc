#include "email/pop3/mail_content.h"

#include <cstring>

#include "email/mime/encoded_word.h"
#include "email/mime/mime_walk.h"
#include "frame/fault_switch.h"
#include "platform/charset.h"
#include "platform/platform.h"

namespace email {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool IsTrimSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The blank line that ends the header: the first line end (CR LF or LF)
// followed at once by another. `end` receives where that first line end
// starts, `bodyStart` where the body begins. A text with CR LF line ends
// gives exactly its first CR LF CR LF.
bool FindBlankLine(const std::string& text, size_t* end, size_t* bodyStart) {
  for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
    size_t next = i + 1;
    if (next < text.size() && text[next] == '\r' && next + 1 < text.size() &&
        text[next + 1] == '\n') {
      ++next;
    }
    if (next >= text.size() || text[next] != '\n') continue;
    *end = i > 0 && text[i - 1] == '\r' ? i - 1 : i;
    *bodyStart = next + 1;
    return true;
  }
  return false;
}

// Removes every line end (CR LF, or a LF alone), turns tabs into spaces and
// trims both ends.
std::string UnfoldAndTrim(const std::string& raw) {
  std::string value;
  value.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (raw[i] == '\n') continue;
    value.push_back(raw[i] == '\t' ? ' ' : raw[i]);
  }
  size_t first = 0;
  while (first < value.size() && IsTrimSpace(value[first])) ++first;
  size_t last = value.size();
  while (last > first && IsTrimSpace(value[last - 1])) --last;
  return value.substr(first, last - first);
}

}  // namespace

void MailContent::Clear() {
  std::string().swap(text_);
  hasText_ = false;
  hasHtml_ = 0;
  hasPlain_ = 0;
  attachmentNames_.clear();
}

void MailContent::SetText(const char* data, int32_t length) {
  Clear();
  if (length > 0) text_.assign(data, static_cast<size_t>(length));
  hasText_ = true;
}

void MailContent::SetText(std::string&& text) {
  Clear();
  text_ = std::move(text);
  hasText_ = true;
}

std::string MailContent::HeaderBlock() const {
  size_t end = 0;
  size_t bodyStart = 0;
  return FindBlankLine(text_, &end, &bodyStart) ? text_.substr(0, end) : text_;
}

std::string MailContent::Body() const {
  size_t end = 0;
  size_t bodyStart = 0;
  return FindBlankLine(text_, &end, &bodyStart) ? text_.substr(bodyStart) : std::string();
}

std::string MailContent::HeaderItem(const char* name, int32_t index) const {
  frame::FaultPoint(frame::kFaultMailContent);
  // A line break in front of the block, so the first field starts a line
  // like all others; the key is matched in a lower-case copy. A line ends
  // at a LF, with or without a CR before it.
  std::string a = "\n" + HeaderBlock();
  std::string b = a;
  for (char& c : b) c = LowerAscii(c);
  std::string key = "\n";
  for (const char* p = name; p && *p; ++p) key.push_back(LowerAscii(*p));
  key.push_back(':');

  size_t at = b.find(key);
  for (int32_t i = 0; i < index && at != std::string::npos; ++i) {
    at = b.find(key, at + key.size());
  }
  if (at == std::string::npos) return std::string();

  // The value runs to the first line end not followed by space or tab.
  size_t start = at + key.size();
  size_t end = start;
  while (end < a.size()) {
    if (a[end] == '\n' && (end + 1 >= a.size() || (a[end + 1] != ' ' && a[end + 1] != '\t'))) {
      if (end > start && a[end - 1] == '\r') --end;
      break;
    }
    ++end;
  }
  return UnfoldAndTrim(a.substr(start, end - start));
}

std::string MailContent::Subject() const {
  return DecodeHeaderText(HeaderItem("Subject", 0), platform::SystemCharsetName(), HeaderKind::kText);
}

namespace {

std::string Addresses(const std::string& value) {
  return DecodeHeaderText(value, platform::SystemCharsetName(), HeaderKind::kAddresses);
}

}  // namespace

std::string MailContent::From() const { return Addresses(HeaderItem("From", 0)); }
std::string MailContent::Date() const { return HeaderItem("Date", 0); }
std::string MailContent::To() const { return Addresses(HeaderItem("To", 0)); }
std::string MailContent::Cc() const { return Addresses(HeaderItem("CC", 0)); }

std::string MailContent::ReplyTo() const {
  std::string value = HeaderItem("Reply-To", 0);
  if (value.empty()) value = HeaderItem("From", 0);
  if (value.empty()) value = HeaderItem("Sender", 0);
  if (value.empty()) value = HeaderItem("Return-Path", 0);
  return Addresses(value);
}

void MailContent::Scan() {
  frame::FaultPoint(frame::kFaultMailContent);
  ScanTarget target{&attachmentNames_, &hasPlain_, &hasHtml_};
  MimeWalk::Scan(text_.data(), text_.size(), &target);
}

std::string MailContent::AttachmentName(int32_t k) const {
  return platform::Utf8ToSystem(attachmentNames_[k - 1]);
}

std::string MailContent::BodyText(int32_t selector) const {
  return BodyText(selector, platform::SystemCharsetName());
}

std::string MailContent::BodyText(int32_t selector, const std::string& toCharset) const {
  return MimeWalk::ExtractText(text_.data(), text_.size(), selector, toCharset);
}

MailContent::SaveResult MailContent::SaveAttachment(int32_t k, const char* path,
                                                    std::string* written) const {
  if (k < 1 || k > AttachmentCount()) return SaveResult::kNoSuchPart;
  std::string target = path != nullptr ? path : "";
  platform::PathCharset charset = platform::PathCharset::kSystem;
  const std::string& saved = attachmentNames_[k - 1];
  // Paths in a code page other than UTF-8 go to UTF-8 when a name with
  // letters the code page may lack is put into them.
  const bool utf8System = platform::SystemCodePage() == 65001;
  auto withName = [&](const std::string& folder) {
    charset = utf8System ? platform::PathCharset::kSystem : platform::PathCharset::kUtf8;
    target = (utf8System ? folder : platform::SystemToUtf8(folder)) + saved;
  };
  if (!target.empty() && platform::IsPathSeparator(target.back())) {
    withName(target);
  } else if (platform::IsDirectory(target)) {
    withName(target + platform::PathSeparator());
  } else if (!utf8System) {
    size_t cut = target.size();
    while (cut > 0 && !platform::IsPathSeparator(target[cut - 1]) && target[cut - 1] != ':') --cut;
    std::string shown = AttachmentName(k);
    if (target.compare(cut, std::string::npos, shown) == 0 && platform::SystemToUtf8(shown) != saved) {
      withName(target.substr(0, cut));
    }
  }
  if (written != nullptr) {
    *written = charset == platform::PathCharset::kUtf8 ? platform::Utf8ToSystem(target) : target;
  }
  switch (MimeWalk::SaveAttachment(text_.data(), text_.size(), k, target.c_str(), charset)) {
    case FileSave::kSaved: return SaveResult::kSaved;
    case FileSave::kCannotCreate: return SaveResult::kCannotCreate;
    case FileSave::kWriteFailed: return SaveResult::kWriteFailed;
    case FileSave::kNoSuchPart: break;
  }
  return SaveResult::kNoSuchPart;
}

}  // namespace email
