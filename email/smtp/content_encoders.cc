/*
 * Rewrites outgoing text byte by byte: it escapes bytes, limits line lengths and doubles leading
 * dots. Body text is escaped in full first and cut afterwards, so line lengths are measured on the
 * escaped form and a cut can avoid splitting an escape. Header values take another path:
 * characters are gathered into encoded words of limited size, and folding works on a complete
 * header line. Only DotStuffer carries state from one call to the next; the one object the
 * functions share is a constant lookup table.
 */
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

// The table is built on the first call; C++ initialises a local static once even when several
// threads arrive together.
const bool* QpLiteral() {
  static const QpTable table;
  return table.literal;
}

std::string QpEscape(const unsigned char* in, size_t n) {
  const bool* literal = QpLiteral();
  size_t escapes = 0;
  for (size_t i = 0; i < n; ++i) escapes += !literal[in[i]];
  // Each escape turns one byte into three, so this size is exact and the writes through p fill it
  // without growing the string: "a=b" needs 3 + 2 = 5 bytes for "a=3Db".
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
  // The caller guarantees that e[j + 77] exists. A raw '=' was itself escaped, so an '=' in `e`
  // starts an escape and e[k - 2] == '=' means that k is its last digit. The bound k >= j + 2
  // keeps that look back inside the current line.
  for (size_t k = j + 77; k > j; --k) {
    if (IsBreakSpace(e[k]) || (k >= j + 2 && e[k - 2] == '=')) return k;
  }
  // The search found no escape ending by j + 77, so an '=' can stand only at j + 76 or j + 77. The
  // second already falls outside this cut.
  size_t k = j + 76;
  if (e[k] == '=') --k;  // "=XX" starting at j + 76 stays whole
  return k;
}

}  // namespace

// Columns are counted from the start of `data` on each call, whatever `out` already ends with.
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
    // The piece fits and is copied with its last byte. A CR ends a piece, so the LF after it is
    // copied alone on the next pass. For 78 letters s reaches 77, the last index, and no break is
    // added; 79 letters become 77 letters, a soft break and 2 letters.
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
  // Counting first lets a text without such dots return uncopied. Writing i + 1 < size rather than
  // i < size - 1 keeps an empty text from wrapping the unsigned bound.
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
    // From the second pass on, i stands just after an LF, so this one test serves both a chunk's
    // first byte and later lines. If one chunk ends in LF and the next is ".b", the latter comes
    // out as "..b".
    if (atLineStart_ && data[i] == '.') out->push_back('.');
    const void* nl = std::memchr(data + i, '\n', n - i);
    size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) + 1 : n;
    out->append(data + i, end - i);
    atLineStart_ = nl != nullptr;
    i = end;
  }
}

std::string QuotedString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

bool HoldsHighBytes(const std::string& text) {
  // The unsigned type matters: where plain char is signed, bytes above 127 would read as negative.
  for (unsigned char c : text) {
    if (c > 127) return true;
  }
  return false;
}

std::string EncodeHeaderValue(const std::string& value, const std::string& charset) {
  if (!HoldsHighBytes(value)) return value;
  return EncodeWords(value, charset, false);
}

namespace {

constexpr size_t kMaxEncodedWord = 75;

bool IsUtf8(const std::string& charset) {
  std::string lower;
  for (char c : charset) lower.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  return lower == "utf-8" || lower == "utf8";
}

bool CopiedInWord(unsigned char c, bool phrase) {
  if (c <= 32 || c >= 127 || c == '=' || c == '?' || c == '_') return false;
  if (!phrase) return true;
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
         c == '*' || c == '+' || c == '-' || c == '/';
}

void AppendQ(unsigned char c, bool phrase, std::string* out) {
  // A space becomes '_', which is why a real underscore has to be escaped: "a_b c" gives
  // "a=5Fb_c".
  if (c == ' ') {
    out->push_back('_');
  } else if (CopiedInWord(c, phrase)) {
    out->push_back(static_cast<char>(c));
  } else {
    out->push_back('=');
    out->push_back(HexDigit(c >> 4));
    out->push_back(HexDigit(c & 15));
  }
}

// The bytes from `i` that must stay in one word: a whole UTF-8 sequence
// when `utf8`, else one byte.
size_t CharacterLength(const std::string& value, size_t i, bool utf8) {
  unsigned char lead = static_cast<unsigned char>(value[i]);
  // ASCII and a stray continuation byte count as one. After a lead byte at most three continuation
  // bytes are taken, so a damaged or truncated sequence simply yields a shorter piece.
  if (!utf8 || lead < 0xC0) return 1;
  size_t n = 1;
  while (n < 4 && i + n < value.size() &&
         (static_cast<unsigned char>(value[i + n]) & 0xC0) == 0x80) {
    ++n;
  }
  return n;
}

bool IsFoldSpace(char c) { return c == ' ' || c == '\t'; }

// Where to fold a physical line longer than the limit; npos for nowhere.
// No fold point lies before `first` (behind a field's "Name: "), and
// `afterComma` tells that the fold goes after a ',' (a space is added).
size_t FoldPoint(const std::string& line, size_t first, bool atCommas, bool* afterComma) {
  *afterComma = false;
  // Cutting at p leaves p characters on the line, hence the start at the limit itself. `first`
  // must be at least 1, or line[p - 1] would be out of range and the unsigned countdown would not
  // end. Requiring a non-space before p also prevents a line of white space alone.
  for (size_t p = kMaxHeaderLineLength; p >= first; --p) {
    if (IsFoldSpace(line[p]) && !IsFoldSpace(line[p - 1])) return p;
  }
  if (atCommas) {
    for (size_t p = kMaxHeaderLineLength - 2; p >= first; --p) {
      if (line[p] == ',') {
        *afterComma = true;
        return p + 1;
      }
    }
  }
  for (size_t p = kMaxHeaderLineLength + 1; p < line.size(); ++p) {
    if (IsFoldSpace(line[p]) && !IsFoldSpace(line[p - 1])) return p;
  }
  return std::string::npos;
}

void AppendFolded(std::string segment, size_t first, bool atCommas, std::string* out) {
  while (segment.size() > kMaxHeaderLineLength) {
    bool afterComma = false;
    size_t p = FoldPoint(segment, first, atCommas, &afterComma);
    if (p == std::string::npos) break;
    out->append(segment, 0, p);
    out->append("\r\n");
    segment.erase(0, p);
    // A continuation line must begin with white space, and a cut after a comma supplies none. The
    // segment still shrinks, because at least two characters were erased for the one inserted.
    if (afterComma) segment.insert(0, 1, ' ');
    first = 1;
  }
  out->append(segment);
}

}  // namespace

std::string EncodeWords(const std::string& value, const std::string& charset, bool phrase) {
  const std::string open = "=?" + charset + "?q?";
  const size_t overhead = open.size() + 2;
  // With "utf-8" the overhead is 10 + 2, leaving 63 characters. A charset name too long for the
  // limit gives 0 instead of wrapping round, and each character then gets its own word.
  const size_t room = kMaxEncodedWord > overhead ? kMaxEncodedWord - overhead : 0;
  const bool utf8 = IsUtf8(charset);
  std::string out;
  std::string word;
  std::string piece;
  for (size_t i = 0; i < value.size();) {
    size_t n = CharacterLength(value, i, utf8);
    piece.clear();
    for (size_t k = 0; k < n; ++k) AppendQ(static_cast<unsigned char>(value[i + k]), phrase, &piece);
    i += n;
    // The emptiness test lets a piece larger than the room still go into a word, and keeps empty
    // words from being written.
    if (!word.empty() && word.size() + piece.size() > room) {
      out += open + word + "?=\r\n ";
      word.clear();
    }
    word += piece;
  }
  out += open + word + "?=";
  return out;
}

std::string FoldLongLines(const std::string& line, bool atCommas) {
  std::string out;
  size_t colon = line.find(':');
  // Skips the colon and the space behind it, so the value is not pushed off the field's first
  // line: for "Subject: x" the colon is at 7 and folding may start at 9.
  size_t first = colon == std::string::npos ? 1 : colon + 2;
  size_t start = 0;
  for (;;) {
    size_t end = line.find("\r\n", start);
    AppendFolded(line.substr(start, end == std::string::npos ? std::string::npos : end - start),
                 first, atCommas, &out);
    first = 1;
    if (end == std::string::npos) return out;
    out.append("\r\n");
    start = end + 2;
  }
}

}  // namespace email
