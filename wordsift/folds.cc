#include "wordsift/folds.h"

#include "wordsift/unicode.h"

namespace wordsift {

namespace {

inline bool IsSmallLetter(char c) { return c >= 'a' && c <= 'z'; }

// The consonant codes of a..z, without the look-ahead rules.
constexpr char kLetterCodes[] = "01230120022455012623010202";

// Needs x in a..z, which IsSmallLetter checks; 'r' is index 17 and gives 6.
inline int LetterCode(char x) { return kLetterCodes[x - 'a'] - '0'; }

// 1 for the letters with a look-ahead rule: d g k m p t.
constexpr char kLookAhead[] = "00010010001010010001000000";

// The lead letter and the number of characters it consumes.
char LeadLetter(std::string_view text, size_t length, size_t* consumed) {
  // Empty text folds NUL to a space, hence the key 32.
  char lead = FoldDown(length > 0 ? text[0] : '\0');
  *consumed = 1;
  if (length >= 2) {
    char c = FoldDown(text[1]);
    if (lead == 'd' && c == 'g') {
      lead = 'g', *consumed = 2;
    } else if (lead == 'g' && c == 'g') {
      lead = 'n', *consumed = 2;
    } else if (lead == 'k' && c == 'n') {
      lead = 'n', *consumed = 2;
    } else if (lead == 'p' && c == 'h') {
      lead = 'f', *consumed = 2;
    } else if (lead == 'm' && c == 'b') {
      *consumed = 2;
    }
    // Stands outside the chain above, where no branch changes a lead of t.
    if (length >= 3 && lead == 't' && c == 'c' && FoldDown(text[2]) == 'h') {
      lead = 'c', *consumed = 3;
    }
  }
  return lead;
}

}  // namespace

size_t NormaliseWordInto(std::string_view text, std::string* out) {
  size_t before = out->size();
  if (!unicode::IsAscii(text)) {
    unicode::AppendNormalised(text, out);
    return out->size() - before;
  }
  for (char c : text) {
    char n = NormalByte(c);
    if (n != 0) out->push_back(n);
  }
  return out->size() - before;
}

std::string NormaliseWord(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  NormaliseWordInto(text, &out);
  return out;
}

int ExactHash(std::string_view text) {
  uint32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int32_t v = kByteTables.foldUp[static_cast<unsigned char>(text[i])];
    // A negative value wraps and so subtracts. For cat: 67 + (65 << 1) + (84 << 2) = 533.
    sum += static_cast<uint32_t>(v) << (i % 32);
  }
  return static_cast<int>(sum % kExactBuckets);
}

namespace {

int AsciiPhoneticKey(std::string_view text, char leadOverride);

}  // namespace

// Beyond ASCII, the code is that of the text's base letters (Mädchen as
// madchen, Straße as strasse); a first letter without an ASCII base letter
// (Cyrillic, Greek) leads with a byte of its own above 127.
int PhoneticKey(std::string_view text) {
  // Bytes that are not UTF-8 are read one by one, as in ASCII.
  if (unicode::IsAscii(text) || !unicode::IsValidUtf8(text)) return AsciiPhoneticKey(text, 0);
  const std::string base = unicode::BaseLetters(text);
  char lead = 0;
  if (!base.empty() && static_cast<unsigned char>(base[0]) >= 0x80) {
    size_t i = 0;
    lead = static_cast<char>(0x80 | (unicode::FoldCase(unicode::Decode(base, &i)) & 0x7F));
  }
  return AsciiPhoneticKey(base, lead);
}

int PhoneticCodes(std::string_view text) {
  // A lead of 1 leaves the codes alone in the key's upper bits.
  if (unicode::IsAscii(text) || !unicode::IsValidUtf8(text)) {
    return (AsciiPhoneticKey(text, 1) - 1) / 32;
  }
  return (AsciiPhoneticKey(unicode::BaseLetters(text), 1) - 1) / 32;
}

namespace {

int AsciiPhoneticKey(std::string_view text, char leadOverride) {
  const size_t length = text.size() < kKeyLength ? text.size() : kKeyLength;
  const char* t = text.data();
  size_t i = 0;
  char lead = LeadLetter(text, length, &i);
  if (leadOverride != 0) lead = leadOverride;
  auto next_is = [&](size_t at, char c) { return at < length && t[at] == c; };
  int codes[3] = {0, 0, 0};
  int found = 0;
  int last = -1;  // previous code, for collapsing runs
  for (; i < length; ++i) {
    const char x = kByteTables.foldDown[static_cast<unsigned char>(t[i])];
    if (!IsSmallLetter(x)) continue;
    int code = LetterCode(x);
    if (kLookAhead[x - 'a'] != '0') {  // the letters with a look-ahead rule
      switch (x) {
        case 'p': i += next_is(i + 1, 'h'); break;
        case 'm': i += next_is(i + 1, 'b'); break;
        case 'd':
          if (next_is(i + 1, 'g')) code = 2, ++i;
          break;
        case 'g':
          if (next_is(i + 1, 'g')) code = 5, ++i;
          break;
        case 'k':
          if (next_is(i + 1, 'n')) code = 5, ++i;
          break;
        case 't':
          if (next_is(i + 1, 'c') && next_is(i + 2, 'h')) {
            if (last != 2) {
              codes[found++] = 2;
              if (found == 3) i = length;
            }
            code = 0, i += 2;
          }
          break;
        default: break;
      }
    }
    if (code != last) {
      last = code;
      if (code != 0) {
        codes[found++] = code;
        if (found == 3) break;
      }
    }
  }
  int key = (codes[0] + 8 * codes[1] + 64 * codes[2]) * 32;
  return key + static_cast<unsigned char>(lead);
}

}  // namespace

}  // namespace wordsift
