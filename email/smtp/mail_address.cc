#include "email/smtp/mail_address.h"

#include "common/debug_log.h"
#include "email/smtp/content_encoders.h"
#include "platform/platform.h"

namespace email {
namespace {

bool IsStripSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string Strip(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsStripSpace(text[begin])) ++begin;
  while (end > begin && IsStripSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// One token into *record; false when it is malformed.
bool ParseToken(const std::string& token, MailAddress* record) {
  size_t open = token.find('<');
  if (open == std::string::npos) {
    *record = MailAddress("", Strip(token));
  } else {
    size_t close = token.find('>');
    if (close == std::string::npos || close < open) return false;
    *record =
        MailAddress(Strip(token.substr(0, open)), Strip(token.substr(open + 1, close - open - 1)));
  }
  return !HoldsLineBreakOrNul(record->displayName) && !HoldsLineBreakOrNul(record->address);
}

bool IsQuoted(const std::string& name) {
  return name.size() >= 2 && name.front() == '"' && name.back() == '"';
}

// The display name as a header writes it.
std::string HeaderPhrase(std::string name, const std::string& charset) {
  if (HoldsHighBytes(name)) {
    if (IsQuoted(name)) name = name.substr(1, name.size() - 2);
    return EncodeWords(name, charset, true);
  }
  if (IsQuoted(name) || name.find_first_of("()<>[]:;@\\,.\"") == std::string::npos) return name;
  return QuotedString(name);
}

}  // namespace

std::string MailAddress::FormatForHeader(const std::string& charset) const {
  if (address.empty()) return std::string();
  if (!displayName.empty()) return HeaderPhrase(displayName, charset) + " <" + address + ">";
  size_t open = address.find('<');
  size_t close = address.find('>', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return address;
  std::string name = Strip(address.substr(0, open));
  if (name.empty()) return address;
  return HeaderPhrase(name, charset) + " " + address.substr(open);
}

std::string MailAddress::Format() const {
  if (address.empty()) return std::string();
  if (displayName.empty()) return address;
  return displayName + " <" + address + ">";
}

bool HoldsLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string LineBreaksToSpaces(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

std::vector<MailAddress> ParseRecipients(const std::string& text, bool* ok) {
  std::vector<MailAddress> records;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(",;", start);
    if (end == std::string::npos) end = text.size();
    MailAddress record;
    if (!ParseToken(text.substr(start, end - start), &record)) {
      // Set after the log write, which may change the thread's last error.
      common::DebugLog::Write("An error occurred while parsing the recipients string\n");
      platform::SetLastErrorCode(platform::kErrAccess);
      if (ok) *ok = false;
      return std::vector<MailAddress>();
    }
    if (!record.address.empty()) records.push_back(std::move(record));
    start = end + 1;
  }
  if (ok) *ok = true;
  return records;
}

}  // namespace email
