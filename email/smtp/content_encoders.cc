#include "email/smtp/content_encoders.h"

#include <cstring>

namespace email {
namespace {

// Bytes quoted-printable copies unchanged: '!'..'<', '>'..'~', CR, LF, tab
// and space.
struct QpTable {
  QpTable() {
    for (int c = 0; c < 256; ++c) {
      literal[c] = (c >= 33 && c <= 60) || (c >= 62 && c <= 126) || c == '\r' || c == '\n' ||
                   c == '\t' || c == ' ';
    }
  }
  bool literal[256];
};

const bool* QpLiteral() {
  static const QpTable table;
  return table.literal;
}

std::string QpEscape(const unsigned char* in, size_t n) {
  const bool* literal = QpLiteral();
  size_t escapes = 0;
  for (size_t i = 0; i < n; ++i) escapes += !literal[in[i]];
  std::string e(n + 2 * escapes, '\0');
  char* p = &e[0];
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = in[i];
    if (literal[c]) {
      *p++ = static_cast<char>(c);
    } else {
      *p++ = '=';
      *p++ = HexDigit(c >> 4);
      *p++ = HexDigit(c & 15);
    }
  }
  return e;
}

bool IsBreakSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Where a line that runs past 78 characters from `j` is cut: the last white
// space or complete escape at or before j + 77, else after 77 characters,
// moved back one place if that would split an escape.
size_t SoftBreakPoint(const std::string& e, size_t j) {
  for (size_t k = j + 77; k > j; --k) {
    if (IsBreakSpace(e[k]) || (k >= j + 2 && e[k - 2] == '=')) return k;
  }
  size_t k = j + 76;
  if (e[k] == '=') --k;  // "=XX" starting at j + 76 stays whole
  return k;
}

}  // namespace

void QuotedPrintableEncode(const char* data, size_t n, std::string* out) {
  std::string e = QpEscape(reinterpret_cast<const unsigned char*>(data), n);
  out->reserve(out->size() + e.size() + e.size() / 64 * 3);
  const size_t size = e.size();
  size_t j = 0;
  while (j < size) {
    // A piece ends at a CR or LF, at the last byte, or 77 bytes on.
    size_t limit = size - 1 < j + 77 ? size - 1 : j + 77;
    size_t s = j;
    while (s < limit && e[s] != '\r' && e[s] != '\n') ++s;
    if (e[s] == '\r' || e[s] == '\n' || s == size - 1) {
      out->append(e, j, s - j + 1);
      j = s + 1;
      continue;
    }
    size_t k = SoftBreakPoint(e, j);
    out->append(e, j, k - j + 1);
    out->append("=\r\n", 3);
    j = k + 1;
  }
}

std::string QuotedPrintableEncode(const std::string& text) {
  std::string out;
  QuotedPrintableEncode(text.data(), text.size(), &out);
  return out;
}

void DotStuff(std::string* text) {
  size_t extra = 0;
  for (size_t i = 0; i + 1 < text->size(); ++i) {
    if ((*text)[i] == '\n' && (*text)[i + 1] == '.') ++extra;
  }
  if (extra == 0) return;
  std::string stuffed;
  stuffed.reserve(text->size() + extra);
  for (size_t i = 0; i < text->size(); ++i) {
    stuffed.push_back((*text)[i]);
    if ((*text)[i] == '\n' && i + 1 < text->size() && (*text)[i + 1] == '.') stuffed.push_back('.');
  }
  text->swap(stuffed);
}

void DotStuffer::Append(const char* data, size_t n, std::string* out) {
  size_t i = 0;
  while (i < n) {
    if (atLineStart_ && data[i] == '.') out->push_back('.');
    const void* nl = std::memchr(data + i, '\n', n - i);
    size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) + 1 : n;
    out->append(data + i, end - i);
    atLineStart_ = nl != nullptr;
    i = end;
  }
}

std::string EncodeHeaderValue(const std::string& value, const std::string& charset) {
  bool high = false;
  for (unsigned char c : value) high = high || c > 127;
  if (!high) return value;
  std::string word = "=?" + charset + "?q?";
  word.reserve(word.size() + value.size() * 3 + 2);
  for (unsigned char c : value) {
    if (c == ' ') {
      word.push_back('_');
    } else if (c == '=' || c == '?' || c == '_' || c > 127) {
      word.push_back('=');
      word.push_back(HexDigit(c >> 4));
      word.push_back(HexDigit(c & 15));
    } else {
      word.push_back(static_cast<char>(c));
    }
  }
  word += "?=";
  return word;
}

}  // namespace email
