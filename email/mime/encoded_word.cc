/*
 * Scans a header value from left to right for "=?" and builds the output from literal runs and
 * decoded words. ParseWord checks one candidate without touching the output, then DecodeQ or
 * DecodeB appends its bytes. The index copied ties the steps together: everything before it is
 * already in the output or was dropped on purpose. A candidate that fails leaves it where it is,
 * so that text later goes out literally.
 */
#include "email/mime/encoded_word.h"

#include "email/base/base64_coder.h"

namespace email {

namespace {

struct EncodedWord {
  size_t end;     // position after its "?="
  char encoding;  // 'q' or 'b'
  size_t text;    // the encoded text
  size_t textLength;
};

// Parses "=?charset?X?text?=" at `at`, X being Q or B (either case).
bool ParseWord(const std::string& v, size_t at, EncodedWord* word) {
  // In "=?utf-8?Q?a_b?=" at 0 the charset ends at 7, the text starts at 10 with length 3, and end
  // is 15.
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
  word->text = charsetEnd + 3;
  size_t close = v.find('?', word->text);
  // The first '?' in the text has to be the closing one; a bare '?' inside it rejects the word.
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

}  // namespace

std::string DecodeEncodedWord(const std::string& value) {
  std::string out;
  size_t copied = 0;       // value[0, copied) is done
  bool afterWord = false;  // the last thing done was an encoded word
  bool any = false;
  for (size_t at = value.find("=?"); at != std::string::npos; at = value.find("=?", at + 1)) {
    EncodedWord word;
    if (at < copied || !ParseWord(value, at, &word)) continue;
    // RFC 2047: white space between adjacent encoded words is dropped.
    if (!(afterWord && IsBlank(value, copied, at))) out.append(value, copied, at - copied);
    const char* text = value.data() + word.text;
    if (word.encoding == 'q') {
      DecodeQ(text, word.textLength, &out);
    } else {
      DecodeB(text, word.textLength, &out);
    }
    copied = word.end;
    // The loop's at + 1 resumes the search right at the word's end, so the closing '=' cannot pair
    // with a '?' after it as a new "=?".
    at = word.end - 1;
    afterWord = true;
    any = true;
  }
  if (!any) return value;
  out.append(value, copied, std::string::npos);
  return out;
}

}  // namespace email
