#include "email/mime/encoded_word.h"

#include "email/base/base64_coder.h"
#include "platform/charset.h"

namespace email {

namespace {

struct EncodedWord {
  size_t charset;  // the charset name, up to '?' or '*'
  size_t charsetLength;
  size_t end;     // position after its "?="
  char encoding;  // 'q' or 'b'
  size_t text;    // the encoded text
  size_t textLength;
};

// Parses "=?charset?X?text?=" at `at`, X being Q or B (either case).
bool ParseWord(const std::string& v, size_t at, EncodedWord* word) {
  if (v.compare(at, 2, "=?") != 0) return false;
  size_t charsetEnd = v.find('?', at + 2);
  if (charsetEnd == std::string::npos || charsetEnd == at + 2) return false;
  for (size_t i = at + 2; i < charsetEnd; ++i) {
    if (v[i] == ' ' || v[i] == '\t') return false;
  }
  if (charsetEnd + 2 >= v.size() || v[charsetEnd + 2] != '?') return false;
  char e = v[charsetEnd + 1];
  if (e == 'Q' || e == 'q') {
    word->encoding = 'q';
  } else if (e == 'B' || e == 'b') {
    word->encoding = 'b';
  } else {
    return false;
  }
  word->charset = at + 2;
  size_t star = v.find('*', at + 2);
  word->charsetLength = (star < charsetEnd ? star : charsetEnd) - word->charset;
  word->text = charsetEnd + 3;
  size_t close = v.find('?', word->text);
  if (close == std::string::npos || close + 1 >= v.size() || v[close + 1] != '=') return false;
  word->textLength = close - word->text;
  word->end = close + 2;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 127;
}

void DecodeQ(const char* p, size_t n, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (c == '_') {
      out->push_back(' ');
    } else if (c == '=' && i + 1 < n && p[i + 1] == '\n') {
      ++i;  // soft line break
    } else if (c == '=' && i + 2 < n) {
      // "=41" gives 4 * 16 + 1 = 65, 'A'; "=ZZ" gives 127 * 16 + 127 = 2159, cut to 111, 'o'.
      char b = static_cast<char>(HexValue(p[i + 1]) * 16 + HexValue(p[i + 2]));
      if (b != '\r') out->push_back(b);
      i += 2;
    } else {
      out->push_back(c);  // also an escape cut off by the end
    }
  }
}

void DecodeB(const char* p, size_t n, std::string* out) {
  Base64Coder coder;
  coder.Decode(p, n);
  out->append(coder.Decoded());
}

bool IsBlank(const std::string& v, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (v[i] != ' ' && v[i] != '\t') return false;
  }
  return true;
}

bool HoldsHighBytes(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 127) return true;
  }
  return false;
}

// Mail readers take Latin-1 and ASCII labels as windows-1252, whose extra
// letters (the euro sign, curly quotes) senders often use under them.
std::string ReadingCharset(const std::string& name) {
  if (platform::SameCharset(name, "iso-8859-1") || platform::SameCharset(name, "us-ascii")) {
    return "windows-1252";
  }
  return name;
}

bool HoldsSpecial(const std::string& text) {
  for (char c : text) {
    if (c == ',' || c == ';' || c == '<' || c == '>' || c == '@' || c == ':' || c == '"' ||
        c == '\\' || c == '(' || c == ')' || c == '[' || c == ']') {
      return true;
    }
  }
  return false;
}

// Escapes '"' and '\' for the inside of a quoted string.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string ConvertFromCharset(const std::string& text, const std::string& fromCharset,
                               const std::string& toCharset) {
  if (toCharset.empty() || fromCharset.empty()) return text;
  std::string out;
  if (!platform::ConvertCharset(text, ReadingCharset(fromCharset), toCharset, &out)) return text;
  return out;
}

std::string ConvertUndeclared(const std::string& text, const std::string& fallbackCharset,
                              const std::string& toCharset) {
  if (toCharset.empty() || !HoldsHighBytes(text)) return text;
  if (platform::IsValidUtf8(text)) return ConvertFromCharset(text, "utf-8", toCharset);
  return ConvertFromCharset(text, fallbackCharset, toCharset);
}

std::string DecodeHeaderText(const std::string& value, const std::string& toCharset,
                             HeaderKind kind) {
  const bool addresses = kind == HeaderKind::kAddresses;
  std::string out;
  // The run of adjacent words being decoded: its bytes, their charset, and
  // whether it stands inside a quoted string.
  std::string run;
  std::string runCharset;
  bool runQuoted = false;
  bool inRun = false;
  auto flush = [&]() {
    if (!inRun) return;
    std::string text = ConvertFromCharset(run, runCharset, toCharset);
    if (addresses && runQuoted) {
      out += Escaped(text);
    } else if (addresses && HoldsSpecial(text)) {
      out += "\"" + Escaped(text) + "\"";
    } else {
      out += text;
    }
    run.clear();
    inRun = false;
  };
  auto plain = [&](size_t from, size_t to) {
    if (from >= to) return;
    flush();
    out += ConvertUndeclared(value.substr(from, to - from), "", toCharset);
  };

  bool inQuote = false;
  int angle = 0;
  size_t copied = 0;  // value[0, copied) is done
  for (size_t i = 0; i < value.size();) {
    char c = value[i];
    EncodedWord word;
    if (c == '=' && (!addresses || angle == 0) && ParseWord(value, i, &word)) {
      // RFC 2047: white space between adjacent encoded words is dropped.
      if (!(inRun && IsBlank(value, copied, i))) plain(copied, i);
      std::string charset = value.substr(word.charset, word.charsetLength);
      if (inRun && !platform::SameCharset(charset, runCharset)) flush();
      if (!inRun) {
        runCharset = charset;
        runQuoted = inQuote;
        inRun = true;
      }
      const char* text = value.data() + word.text;
      if (word.encoding == 'q') {
        DecodeQ(text, word.textLength, &run);
      } else {
        DecodeB(text, word.textLength, &run);
      }
      copied = i = word.end;
      continue;
    }
    if (addresses) {
      if (inQuote) {
        if (c == '\\' && i + 1 < value.size()) {
          ++i;
        } else if (c == '"') {
          inQuote = false;
        }
      } else if (c == '"') {
        inQuote = true;
      } else if (c == '<') {
        ++angle;
      } else if (c == '>' && angle > 0) {
        --angle;
      }
    }
    ++i;
  }
  plain(copied, value.size());
  flush();
  return out;
}

std::string DecodeEncodedWord(const std::string& value) {
  return DecodeHeaderText(value, std::string(), HeaderKind::kText);
}

}  // namespace email
