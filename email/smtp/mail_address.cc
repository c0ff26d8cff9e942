#include "email/smtp/mail_address.h"

#include <cstring>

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

constexpr size_t kNone = std::string::npos;

// Follows quoted strings and comments, with their escapes, through a text.
class QuoteTracker {
 public:
  // Takes in text[*i] (and the byte a backslash escapes, moving *i onto
  // it); true when text[*i] stands outside every quoted string and comment.
  bool Outside(const std::string& text, size_t* i) {
    const char c = text[*i];
    if (quoted_) {
      if (c == '\\')
        ++*i;
      else if (c == '"')
        quoted_ = false;
      return false;
    }
    if (comments_ > 0) {
      if (c == '\\')
        ++*i;
      else if (c == '(')
        ++comments_;
      else if (c == ')')
        --comments_;
      return false;
    }
    if (c == '"') {
      quoted_ = true;
      return false;
    }
    if (c == '(') {
      comments_ = 1;
      return false;
    }
    return true;
  }
  // True while a quoted string or a comment is open.
  bool open() const { return quoted_ || comments_ > 0; }

 private:
  bool quoted_ = false;
  int comments_ = 0;
};

// Index of the first byte of `stops` at or after `from` that stands outside
// quoted strings, comments and angle brackets; kNone when there is none.
// `*balanced` tells whether the text ended outside all three.
size_t FindTopLevel(const std::string& text, size_t from, const char* stops, bool* balanced) {
  QuoteTracker tracker;
  bool angle = false;
  *balanced = true;
  for (size_t i = from; i < text.size(); ++i) {
    if (!tracker.Outside(text, &i)) continue;
    const char c = text[i];
    if (angle) {
      if (c == '>') angle = false;
    } else if (c == '<') {
      angle = true;
    } else if (c != '\0' && std::strchr(stops, c) != nullptr) {
      return i;
    }
  }
  *balanced = !tracker.open() && !angle;
  return kNone;
}

// Where the member starting at `from` ends: the first of `stops` outside
// quotes, comments and brackets; after an unclosed one, the next ',' or ';'
// as plain text (so one broken member does not swallow the rest).
size_t MemberEnd(const std::string& text, size_t from, const char* stops) {
  bool balanced = true;
  size_t end = FindTopLevel(text, from, stops, &balanced);
  if (end == kNone && !balanced) end = text.find_first_of(",;", from);
  return end;
}

// Index of the first `wanted` outside quoted strings and comments; kNone
// also when a quote or comment is left open.
size_t FindOutsideQuotes(const std::string& text, size_t from, char wanted) {
  QuoteTracker tracker;
  for (size_t i = from; i < text.size(); ++i) {
    if (tracker.Outside(text, &i) && text[i] == wanted) return i;
  }
  return kNone;
}

// `text` with its comments taken out; the first comment's text goes to
// `*first`. False when a quote or comment is left open.
bool TakeOutComments(const std::string& text, std::string* bare, std::string* first) {
  bool quoted = false;
  bool seen = false;
  int comments = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (comments > 0) {
      if (c == '(') ++comments;
      if (c == ')') --comments;
      if (c == '\\' && i + 1 < text.size()) {
        if (!seen) first->push_back(text[i + 1]);
        ++i;
      } else if (comments == 0) {
        seen = true;
        bare->push_back(' ');
      } else if (!seen) {
        first->push_back(c);
      }
      continue;
    }
    if (!quoted && c == '(') {
      comments = 1;
      continue;
    }
    bare->push_back(c);
    if (quoted && c == '\\' && i + 1 < text.size()) {
      bare->push_back(text[++i]);
    } else if (c == '"') {
      quoted = !quoted;
    }
  }
  return !quoted && comments == 0;
}

// RFC 5322 atext, with bytes above 127 (RFC 6531).
bool IsAtomChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 128 ||
         std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

bool IsDotAtom(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c != '.' && (c == 0 || !IsAtomChar(c))) return false;
  }
  return true;
}

// local-part "@" domain: dot-atoms, a quoted local part, a [literal] domain.
bool IsAddrSpec(const std::string& address) {
  size_t at;
  if (!address.empty() && address[0] == '"') {
    size_t i = 1;
    while (i < address.size() && address[i] != '"') i += address[i] == '\\' ? 2 : 1;
    at = i + 1;
  } else {
    at = address.rfind('@');
    if (at == kNone || !IsDotAtom(address.substr(0, at))) return false;
  }
  if (at >= address.size() || address[at] != '@') return false;
  const std::string domain = address.substr(at + 1);
  if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']') {
    return domain.find_first_of("[]\\", 1) == domain.size() - 1;
  }
  return IsDotAtom(domain);
}

// One mailbox: "name <address>", "<address>" or "address (comment)".
bool ParseMailbox(const std::string& text, MailAddress* record) {
  if (HoldsLineBreakOrNul(text)) return false;
  std::string name;
  std::string address;
  const size_t open = FindOutsideQuotes(text, 0, '<');
  if (open != kNone) {
    name = Strip(text.substr(0, open));
    std::string bareName, ignored;
    if (!TakeOutComments(name, &bareName, &ignored)) return false;
    if (FindOutsideQuotes(name, 0, '>') != kNone) return false;
    const size_t close = FindOutsideQuotes(text, open + 1, '>');
    if (close == kNone) return false;
    std::string after, comment;
    if (!TakeOutComments(text.substr(close + 1), &after, &comment)) return false;
    if (!Strip(after).empty()) return false;
    std::string inner, innerComment;
    if (!TakeOutComments(text.substr(open + 1, close - open - 1), &inner, &innerComment)) {
      return false;
    }
    address = Strip(inner);
    if (!address.empty() && address[0] == '@') {  // an obsolete route "@a,@b:"
      const size_t colon = address.find(':');
      if (colon == kNone) return false;
      address = Strip(address.substr(colon + 1));
    }
  } else {
    std::string bare, comment;
    if (!TakeOutComments(text, &bare, &comment)) return false;
    address = Strip(bare);
    name = Strip(comment);
  }
  if (!IsAddrSpec(address)) return false;
  *record = MailAddress(name, address);
  return true;
}

// The text before a ':' names a group when it is a phrase: words and quoted
// strings, no '@' or brackets, no line breaks.
bool IsGroupPhrase(const std::string& text) {
  const std::string name = Strip(text);
  if (name.empty() || HoldsLineBreakOrNul(name)) return false;
  std::string bare, comment;
  if (!TakeOutComments(name, &bare, &comment)) return false;
  return FindOutsideQuotes(bare, 0, '@') == kNone && FindOutsideQuotes(bare, 0, '<') == kNone &&
         FindOutsideQuotes(bare, 0, '>') == kNone;
}

// A member for the log line: line breaks and NUL written as \r, \n, \0.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\0')
      out += "\\0";
    else
      out.push_back(c);
  }
  return out;
}

// Parses one member into `records`; false (logged) when it is no address.
bool AddMember(const std::string& text, const std::string& group,
               std::vector<MailAddress>* records) {
  const std::string member = Strip(text);
  if (member.empty()) return true;
  MailAddress record;
  if (!ParseMailbox(member, &record)) {
    common::DebugLog::Format(
        "An error occurred while parsing the recipients string: \"%s\" is no address and was "
        "left out\n",
        Printable(member).c_str());
    return false;
  }
  record.group = group;
  records->push_back(std::move(record));
  return true;
}

bool IsQuoted(const std::string& name) {
  return name.size() >= 2 && name.front() == '"' && name.back() == '"';
}

// The display name as a header writes it.
std::string HeaderPhrase(std::string name, const std::string& charset) {
  if (HoldsHighBytes(name)) {
    // The outer quotes are removed first, or they would be encoded as part of the name.
    if (IsQuoted(name)) name = name.substr(1, name.size() - 2);
    return EncodeWords(name, charset, true);
  }
  if (IsQuoted(name) || name.find_first_of("()<>[]:;@\\,.\"") == std::string::npos) return name;
  return QuotedString(name);
}

}  // namespace

std::string FormatGroupName(const std::string& name, const std::string& charset) {
  return HeaderPhrase(name, charset);
}

std::string MailAddress::FormatForHeader(const std::string& charset) const {
  if (address.empty()) return std::string();
  if (!displayName.empty()) return HeaderPhrase(displayName, charset) + " <" + address + ">";
  // With no display name, the address may itself hold the full form: "Ann <a@b>" is split here so
  // that its name is encoded or quoted too. A bare "<a@b>" is returned as it stands.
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
  // The explicit length 3 keeps the NUL in the search set; without it the literal would end there.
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
  bool whole = true;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = MemberEnd(text, pos, ",;:");
    if (end != kNone && text[end] == ':') {
      if (IsGroupPhrase(text.substr(pos, end - pos))) {
        const std::string group = Strip(text.substr(pos, end - pos));
        pos = end + 1;
        for (;;) {  // members up to the group's ';' or the end of the text
          size_t stop = MemberEnd(text, pos, ",;");
          if (stop == kNone) stop = text.size();
          whole &= AddMember(text.substr(pos, stop - pos), group, &records);
          pos = stop + 1;
          if (stop >= text.size() || text[stop] == ';') break;
        }
        continue;
      }
      end = MemberEnd(text, pos, ",;");  // the ':' is part of this member
    }
    if (end == kNone) end = text.size();
    whole &= AddMember(text.substr(pos, end - pos), std::string(), &records);
    pos = end + 1;
  }
  // Set after the log writes (which keep it anyway).
  if (!whole) platform::SetLastErrorCode(platform::kErrAccess);
  if (ok) *ok = whole;
  return records;
}

std::string EnvelopeAddress(const std::string& text) {
  MailAddress record;
  if (ParseMailbox(Strip(text), &record)) return record.address;
  return text;
}

}  // namespace email
