// Character folds, word normalisation and the two bucket functions of the
// dictionary. Bytes are taken as signed 8-bit values: 128-255 are negative and
// are neither letters nor digits anywhere in the spell checker.
//
// Thread safety: pure functions, callable from any thread.
#ifndef WORDSIFT_FOLDS_H_
#define WORDSIFT_FOLDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wordsift {

constexpr int kExactBuckets = 6000;
constexpr int kPhoneticBuckets = 16384;
// Only the first 48 characters count for the sound code and for RemoveWord.
constexpr size_t kKeyLength = 48;

// c - 32 when c is in 97..127, otherwise c.
inline char FoldUp(char c) {
  int v = static_cast<signed char>(c);
  return (v >= 97 && v <= 127) ? static_cast<char>(v - 32) : c;
}

// c itself for an apostrophe, a hyphen or 97..127; otherwise c + 32 modulo
// 256 (so capitals become small letters, but digits and punctuation shift too:
// '0' becomes 'P', a space becomes '@', NUL becomes a space).
inline char FoldDown(char c) {
  int v = static_cast<signed char>(c);
  if (c == '\'' || c == '-' || (v >= 97 && v <= 127)) return c;
  return static_cast<char>(static_cast<unsigned char>(c) + 32u);
}

// Byte tables for the hot loops: the normalised form of each byte (0 when
// NormaliseWord drops it) and FoldUp of each byte as a signed value.
struct ByteTables {
  char normal[256];
  int32_t foldUp[256];
  char foldDown[256];
  constexpr ByteTables() : normal(), foldUp(), foldDown() {
    for (int b = 0; b < 256; ++b) {
      int v = b < 128 ? b : b - 256;
      foldUp[b] = (v >= 97 && v <= 127) ? v - 32 : v;
      foldDown[b] =
          static_cast<char>((b == '\'' || b == '-' || (v >= 97 && v <= 127)) ? b : (b + 32) & 255);
      char n = 0;
      if (b >= 'A' && b <= 'Z') n = static_cast<char>(b + 32);
      if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '\'' || b == '-') {
        n = static_cast<char>(b);
      }
      normal[b] = n;
    }
  }
};
inline constexpr ByteTables kByteTables{};

// The normalised form of a byte, or 0 when NormaliseWord drops it.
inline char NormalByte(char c) { return kByteTables.normal[static_cast<unsigned char>(c)]; }

// Keeps, in order, every letter as its small letter and every digit,
// apostrophe and hyphen unchanged; drops every other byte.
std::string NormaliseWord(std::string_view text);

// Appends the normalised form of `text` to `out` (no allocation when `out`
// has room). Returns the number of bytes appended.
size_t NormaliseWordInto(std::string_view text, std::string* out);

// 0..5999: sum over i of FoldUp(text[i]) (signed) << (i mod 32), wrapping at
// 32 bits, read unsigned, modulo 6000. The empty text gives 0.
int ExactHash(std::string_view text);

// 0..16383: the sound code of the first 48 characters (lead letter and three
// consonant codes). cat 195, dog 164, knight 942, phone 262, empty text 32.
int PhoneticKey(std::string_view text);

// The three consonant codes of PhoneticKey(text) as one number, code1 +
// 8 * code2 + 64 * code3 (each 0..7): PhoneticKey(text) is this times 32
// plus the lead letter's byte.
int PhoneticCodes(std::string_view text);

}  // namespace wordsift

#endif  // WORDSIFT_FOLDS_H_
