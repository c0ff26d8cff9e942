#include "email/imap/imap_parse.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace email {
namespace {

constexpr int kMaxNesting = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The decimal number `text`; false when it is empty, not all
// digits, or past 2^63.
bool ReadNumber(std::string_view text, int64_t* value) {
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// When `line` (without its line end) ends with a literal announcement
// "{n}", "{n+}" or "~{n}", its n.
bool LiteralAtEnd(std::string_view line, uint64_t* size, bool* overflow) {
  *overflow = false;
  if (line.empty() || line.back() != '}') return false;
  size_t open = line.rfind('{');
  if (open == std::string_view::npos) return false;
  std::string_view digits = line.substr(open + 1, line.size() - open - 2);
  if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
  if (digits.empty()) return false;
  uint64_t v = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return false;
    if (v > (UINT64_MAX - 9) / 10) {
      *overflow = true;
      return true;
    }
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *size = v;
  return true;
}

// A cursor over one response's text.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Skip(size_t n) { pos_ += n; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  void SkipSpaces() {
    while (Peek() == ' ') ++pos_;
  }
  size_t pos() const { return pos_; }
  std::string_view Rest() const { return AtEnd() ? std::string_view() : text_.substr(pos_); }

  // An atom-like token up to a space, '(' or ')' (brackets keep their
  // insides together: "BODY[HEADER.FIELDS (DATE)]<0>").
  std::string_view Token() {
    size_t start = pos_;
    int brackets = 0;
    while (!AtEnd()) {
      char c = text_[pos_];
      if (c == '[') ++brackets;
      if (c == ']' && brackets > 0) --brackets;
      if (brackets == 0 && (c == ' ' || c == '(' || c == ')' || c == '\r' || c == '\n')) break;
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  // One value: NIL, a number or atom, a quoted string, a literal, or a
  // parenthesized list (whose atoms go to *list when given). A literal's
  // bytes are left in *view (pointing into the text) when `view` is given.
  bool Value(std::string* out, bool* isNil, std::vector<std::string>* list, int depth,
             std::string_view* view = nullptr) {
    if (depth > kMaxNesting) return false;
    *isNil = false;
    char c = Peek();
    if (c == '"') return Quoted(out);
    if (c == '{' || (c == '~' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '{')) {
      std::string_view bytes;
      if (!Literal(&bytes)) return false;
      if (view != nullptr) {
        *view = bytes;
      } else {
        out->assign(bytes);
      }
      return true;
    }
    if (c == '(') {
      ++pos_;
      for (;;) {
        SkipSpaces();
        if (AtEnd()) return false;
        if (Take(')')) return true;
        std::string item;
        bool nil = false;
        if (!Value(&item, &nil, nullptr, depth + 1)) return false;
        if (list != nullptr) list->push_back(item);
      }
    }
    std::string_view token = Token();
    if (token.empty()) return false;
    if (Upper(token) == "NIL") {
      *isNil = true;
      out->clear();
    } else {
      out->assign(token);
    }
    return true;
  }

 private:
  bool Quoted(std::string* out) {
    out->clear();
    ++pos_;
    while (!AtEnd()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (AtEnd()) return false;
        c = text_[pos_++];
      }
      if (c == '\r' || c == '\n') return false;
      out->push_back(c);
    }
    return false;
  }

  bool Literal(std::string_view* out) {
    if (Peek() == '~') ++pos_;
    size_t close = text_.find('}', pos_);
    if (close == std::string_view::npos) return false;
    std::string_view digits = text_.substr(pos_ + 1, close - pos_ - 1);
    if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
    int64_t size = 0;
    if (!ReadNumber(digits, &size)) return false;
    pos_ = close + 1;
    if (Take('\r')) {
      if (!Take('\n')) return false;
    } else if (!Take('\n')) {
      return false;
    }
    if (static_cast<uint64_t>(size) > text_.size() - pos_) return false;
    *out = text_.substr(pos_, static_cast<size_t>(size));
    pos_ += static_cast<size_t>(size);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

std::string_view WithoutLineEnd(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

bool IsStatusWord(const std::string& word) {
  return word == "OK" || word == "NO" || word == "BAD" || word == "BYE" || word == "PREAUTH";
}

// Reads "[code] text" after a status word.
void ReadCodeAndText(Reader* reader, ImapResponse* response) {
  reader->SkipSpaces();
  std::string_view rest = WithoutLineEnd(reader->Rest());
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    if (close != std::string_view::npos) {
      response->code.assign(rest.substr(1, close - 1));
      rest.remove_prefix(close + 1);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
  }
  response->text.assign(rest);
}

const char kModifiedBase64[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

void FlushBase64(std::vector<uint16_t>* units, std::string* out) {
  if (units->empty()) return;
  out->push_back('&');
  uint32_t bits = 0;
  int count = 0;
  for (uint16_t unit : *units) {
    for (int half = 1; half >= 0; --half) {
      bits = (bits << 8) | ((unit >> (8 * half)) & 0xFF);
      count += 8;
      while (count >= 6) {
        count -= 6;
        out->push_back(kModifiedBase64[(bits >> count) & 0x3F]);
      }
    }
  }
  if (count > 0) out->push_back(kModifiedBase64[(bits << (6 - count)) & 0x3F]);
  out->push_back('-');
  units->clear();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ImapFrame FindImapResponse(std::string_view buffer, uint64_t maxLiteral) {
  ImapFrame frame;
  size_t pos = 0;
  for (;;) {
    size_t lf = buffer.find('\n', pos);
    if (lf == std::string_view::npos) return frame;  // incomplete
    std::string_view line = buffer.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    uint64_t size = 0;
    bool overflow = false;
    if (!LiteralAtEnd(line, &size, &overflow)) {
      frame.status = ImapFrame::kComplete;
      frame.length = lf + 1;
      return frame;
    }
    if (overflow || size > maxLiteral) {
      frame.status = ImapFrame::kTooLarge;
      frame.largestLiteral = overflow ? UINT64_MAX : size;
      return frame;
    }
    if (size > frame.largestLiteral) frame.largestLiteral = size;
    const size_t after = lf + 1;
    if (buffer.size() - after < size) return frame;  // the literal is not all here
    pos = after + static_cast<size_t>(size);
  }
}

ImapResponse ParseImapResponse(std::string_view response) {
  ImapResponse out;
  Reader reader(response);
  std::string_view first = reader.Token();
  if (first.empty()) return out;
  if (first == "+") {
    out.kind = ImapResponse::kContinuation;
    reader.SkipSpaces();
    out.text.assign(WithoutLineEnd(reader.Rest()));
    return out;
  }
  if (!reader.Take(' ')) return out;
  std::string_view second = reader.Token();
  if (second.empty()) return out;
  if (first == "*") {
    out.kind = ImapResponse::kUntagged;
    int64_t number = 0;
    if (ReadNumber(second, &number)) {
      out.number = number;
      reader.SkipSpaces();
      std::string_view keyword = reader.Token();
      if (keyword.empty()) {
        out.kind = ImapResponse::kMalformed;
        return out;
      }
      out.status = Upper(keyword);
      reader.SkipSpaces();
      out.text.assign(WithoutLineEnd(reader.Rest()));
      return out;
    }
    out.status = Upper(second);
    if (IsStatusWord(out.status)) {
      ReadCodeAndText(&reader, &out);
    } else {
      reader.SkipSpaces();
      out.text.assign(WithoutLineEnd(reader.Rest()));
    }
    return out;
  }
  out.kind = ImapResponse::kTagged;
  out.tag.assign(first);
  out.status = Upper(second);
  if (!IsStatusWord(out.status) || out.status == "PREAUTH") {
    out.kind = ImapResponse::kMalformed;
    return out;
  }
  ReadCodeAndText(&reader, &out);
  return out;
}

std::vector<std::string> ParseImapCapabilities(std::string_view text) {
  std::vector<std::string> names;
  Reader reader(WithoutLineEnd(text));
  reader.SkipSpaces();
  std::string first = Upper(reader.Token());
  if (!first.empty() && first != "CAPABILITY") names.push_back(first);
  for (;;) {
    reader.SkipSpaces();
    if (reader.AtEnd()) break;
    std::string_view name = reader.Token();
    if (name.empty()) {
      reader.Skip(1);
      continue;
    }
    names.push_back(Upper(name));
  }
  return names;
}

bool HasImapCapability(const std::vector<std::string>& capabilities, std::string_view name) {
  const std::string wanted = Upper(name);
  for (const std::string& c : capabilities) {
    if (c == wanted) return true;
  }
  return false;
}

bool ParseImapFetch(std::string_view response, ImapFetch* fetch) {
  *fetch = ImapFetch();
  Reader reader(response);
  if (reader.Token() != "*" || !reader.Take(' ')) return false;
  if (!ReadNumber(reader.Token(), &fetch->number)) return false;
  if (!reader.Take(' ')) return false;
  if (Upper(reader.Token()) != "FETCH") return false;
  reader.SkipSpaces();
  if (!reader.Take('(')) return false;
  for (;;) {
    reader.SkipSpaces();
    if (reader.AtEnd()) return false;
    if (reader.Take(')')) break;
    std::string name = Upper(reader.Token());
    if (name.empty()) return false;
    reader.SkipSpaces();
    std::string value;
    std::string_view literal;
    bool nil = false;
    std::vector<std::string> list;
    const bool bodyItem = name.compare(0, 5, "BODY[") == 0 || name.compare(0, 7, "BINARY[") == 0 ||
                          name == "RFC822" || name == "RFC822.HEADER" || name == "RFC822.TEXT";
    if (!reader.Value(&value, &nil, &list, 0, bodyItem ? &literal : nullptr)) return false;
    if (name == "UID") {
      if (!ReadNumber(value, &fetch->uid)) return false;
    } else if (name == "RFC822.SIZE") {
      if (!ReadNumber(value, &fetch->size)) return false;
    } else if (name == "FLAGS") {
      fetch->hasFlags = true;
      fetch->flags = std::move(list);
    } else if (bodyItem) {
      fetch->hasBody = true;
      fetch->literal = literal;
      fetch->quoted = std::move(value);
    }
  }
  return true;
}

bool EncodeImapMailbox(std::string_view utf8, std::string* out) {
  std::string result;
  std::vector<uint16_t> units;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c, n = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F, n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F, n = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07, n = 4;
    } else {
      return false;
    }
    if (i + n > utf8.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(utf8[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
    if (cp >= 0x20 && cp <= 0x7E) {
      FlushBase64(&units, &result);
      result.push_back(static_cast<char>(cp));
      if (cp == '&') result.push_back('-');
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(cp));
    }
  }
  FlushBase64(&units, &result);
  *out = std::move(result);
  return true;
}

bool QuoteImapString(std::string_view text, std::string* out) {
  std::string result = "\"";
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
    if (c == '"' || c == '\\') result.push_back('\\');
    result.push_back(c);
  }
  result.push_back('"');
  *out = std::move(result);
  return true;
}

bool PercentDecode(std::string_view text, std::string* out) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    char c = static_cast<char>(high * 16 + low);
    if (c == '\0') return false;
    result.push_back(c);
    i += 2;
  }
  *out = std::move(result);
  return true;
}

}  // namespace email
