// Letters beyond ASCII: decoding UTF-8, the letter classes, case folding,
// case mapping, canonical composition (NFC) and the base letters of accented
// letters and ligatures. The dictionary holds its words in UTF-8; every
// comparison of words goes through the normalised form made here.
//
// The facts come from tables generated at build time from the Unicode
// Character Database (tools/unicode_tables.py), so both targets give the
// same answers.
//
// Thread safety: pure functions, callable from any thread.
#ifndef WORDSIFT_UNICODE_H_
#define WORDSIFT_UNICODE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wordsift {
namespace unicode {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kRightSingleQuote = 0x2019;  // counts as an apostrophe

// True when every byte of `text` is below 128.
bool IsAscii(std::string_view text);

// True when `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// What one pass over a text finds: whether it is all ASCII, whether it is
// well-formed UTF-8, and whether (as UTF-8) its canonical composition may
// differ from it (a code point from U+0300 on).
struct TextScan {
  bool ascii = true;
  bool validUtf8 = true;
  bool mayCompose = false;
};
TextScan Scan(std::string_view text);

// The code point of the UTF-8 sequence at text[*i]; *i moves past it. A
// byte that starts no well-formed sequence gives kReplacement and moves on
// by one. REQUIRES: *i < text.size().
inline uint32_t Decode(std::string_view text, size_t* i);
// Length of the well-formed sequence at text[i], 0 when there is none.
size_t SequenceLength(std::string_view text, size_t i);
inline void AppendUtf8(uint32_t cp, std::string* out);
// The longer cases of the two above.
uint32_t DecodeLonger(std::string_view text, size_t* i);
void AppendLongerUtf8(uint32_t cp, std::string* out);

bool IsLetter(uint32_t cp);  // general category L
bool IsMark(uint32_t cp);    // general category M (accents that follow a letter)
bool IsDigit(uint32_t cp);   // decimal digit (Nd)
// A letter that has a capital form ("small letter").
bool IsSmall(uint32_t cp);
// A character of a word: letter or mark.
bool IsWordLetter(uint32_t cp);
inline bool IsApostrophe(uint32_t cp) { return cp == '\'' || cp == kRightSingleQuote; }

uint32_t FoldCase(uint32_t cp);  // simple case folding
uint32_t ToUpper(uint32_t cp);   // simple capital mapping
uint32_t ToLower(uint32_t cp);   // simple small mapping

// `text` (UTF-8) in canonical composition (NFC).
std::string Nfc(std::string_view text);

// The normalised form of a word, appended to `out`: letters and marks
// case-folded and in NFC, digits and hyphens kept, every apostrophe (the
// right single quotation mark too) as ', every other character dropped.
// For ASCII text this is exactly the byte-wise normalisation.
void AppendNormalised(std::string_view text, std::string* out);

// The base letters of a letter, appended to `out`: a with diaeresis -> a,
// sharp s -> ss, oe ligature -> oe, o with stroke -> o; a letter with no
// base form (Cyrillic, Greek) as its case-folded self. Marks give nothing.
void AppendBaseLetters(uint32_t cp, std::string* out);
// The text with each letter replaced by its base letters, marks dropped and
// ASCII kept as it is.
std::string BaseLetters(std::string_view text);
// The single ASCII base letter of cp (a-z), or 0 when it has none or more.
char SingleBaseLetter(uint32_t cp);

// ASCII and two-byte sequences here, the rest out of line.
inline uint32_t Decode(std::string_view text, size_t* i) {
  const unsigned char c = static_cast<unsigned char>(text[*i]);
  if (c < 0x80) {
    ++*i;
    return c;
  }
  if (c >= 0xC2 && c <= 0xDF && *i + 1 < text.size() &&
      (static_cast<unsigned char>(text[*i + 1]) & 0xC0) == 0x80) {
    const uint32_t cp = (uint32_t{c} & 0x1F) << 6 | (static_cast<unsigned char>(text[*i + 1]) & 0x3F);
    *i += 2;
    return cp;
  }
  return DecodeLonger(text, i);
}

inline void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char two[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out->append(two, 2);
  } else {
    AppendLongerUtf8(cp, out);
  }
}

}  // namespace unicode
}  // namespace wordsift

#endif  // WORDSIFT_UNICODE_H_
