#include "email/pop3/mail_content.h"

#include <cstring>

#include "email/mime/encoded_word.h"
#include "email/mime/mime_walk.h"
#include "frame/fault_switch.h"

namespace email {

namespace {

const char kBlankLine[] = "\r\n\r\n";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool IsTrimSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Removes every CR LF pair, turns tabs into spaces and trims both ends.
std::string UnfoldAndTrim(const std::string& raw) {
  std::string value;
  value.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
      ++i;
      continue;
    }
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
  size_t end = text_.find(kBlankLine);
  return end == std::string::npos ? text_ : text_.substr(0, end);
}

std::string MailContent::Body() const {
  size_t end = text_.find(kBlankLine);
  return end == std::string::npos ? std::string() : text_.substr(end + 4);
}

std::string MailContent::HeaderItem(const char* name, int32_t index) const {
  frame::FaultPoint(frame::kFaultMailContent);
  // A line break in front of the block, so the first field starts a line
  // like all others; the key is matched in a lower-case copy.
  std::string a = "\r\n" + HeaderBlock();
  std::string b = a;
  for (char& c : b) c = LowerAscii(c);
  std::string key = "\r\n";
  for (const char* p = name; p && *p; ++p) key.push_back(LowerAscii(*p));
  key.push_back(':');

  size_t at = b.find(key);
  for (int32_t i = 0; i < index && at != std::string::npos; ++i) {
    at = b.find(key, at + key.size());
  }
  if (at == std::string::npos) return std::string();

  // The value runs to the first CR LF not followed by space or tab.
  size_t start = at + key.size();
  size_t end = start;
  while (end < a.size()) {
    if (a[end] == '\r' && end + 1 < a.size() && a[end + 1] == '\n' &&
        (end + 2 >= a.size() || (a[end + 2] != ' ' && a[end + 2] != '\t'))) {
      break;
    }
    ++end;
  }
  return UnfoldAndTrim(a.substr(start, end - start));
}

std::string MailContent::Subject() const { return DecodeEncodedWord(HeaderItem("Subject", 0)); }
std::string MailContent::From() const { return HeaderItem("From", 0); }
std::string MailContent::Date() const { return HeaderItem("Date", 0); }
std::string MailContent::To() const { return HeaderItem("To", 0); }
std::string MailContent::Cc() const { return HeaderItem("CC", 0); }

std::string MailContent::ReplyTo() const {
  std::string value = HeaderItem("Reply-To", 0);
  if (value.empty()) value = From();
  if (value.empty()) value = HeaderItem("Sender", 0);
  if (value.empty()) value = HeaderItem("Return-Path", 0);
  return value;
}

void MailContent::Scan() {
  frame::FaultPoint(frame::kFaultMailContent);
  ScanTarget target{&attachmentNames_, &hasPlain_, &hasHtml_};
  MimeWalk::Scan(text_.data(), text_.size(), &target);
}

std::string MailContent::BodyText(int32_t selector) const {
  return MimeWalk::ExtractText(text_.data(), text_.size(), selector);
}

bool MailContent::SaveAttachment(int32_t k, const char* path) const {
  return MimeWalk::SaveAttachment(text_.data(), text_.size(), k, path);
}

}  // namespace email
