/*
 * Decodes and encodes UTF-8, looks up the class and case mappings of code points, and brings words
 * into composed, normalised or base-letter form. RecordOf indexes the included tables directly,
 * while Find and Compose search sorted arrays. Nfc decomposes the whole text into code points and
 * hands them to ComposeInPlace, which orders the marks and composes. AppendNormalised works letter
 * by letter and turns to that longer path on meeting a letter that is not simple.
 */
#include "wordsift/unicode.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/charset.h"

namespace wordsift {
namespace unicode_data {

// One code point's facts: class flags, combining class, and the offsets of
// its case folding, capital and small mappings.
struct Record {
  unsigned char flags;
  unsigned char combiningClass;
  // Signed differences to add to the code point, so 0 leaves it as it is: U+00C9 folds with +32 to
  // U+00E9.
  int fold, upper, lower;
};
// A code point's sequence in a pool: the canonical decomposition, or the
// base letters.
struct Sequence {
  unsigned cp;
  unsigned short at;
  unsigned char length;
};
// A primary composite: (first << 21 | second) -> composite.
struct Composition {
  // A code point needs at most 21 bits, so the two halves cannot overlap. Compose searches by this
  // value, so the array must ascend in it.
  unsigned long long pair;
  unsigned composite;
};

}  // namespace unicode_data
}  // namespace wordsift

#include "wordsift_unicode_tables.inc"

namespace wordsift {
namespace unicode {

namespace {

using namespace unicode_data;

constexpr unsigned char kLetterFlag = 1, kMarkFlag = 2, kDigitFlag = 4, kSmallFlag = 8;
// Normalises alone to its case folding, and nothing before it composes
// with it.
constexpr unsigned char kSimpleFlag = 16;

// Hangul syllables compose and decompose by arithmetic.
constexpr uint32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr uint32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr uint32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

// Two-stage lookup: the high bits pick a block number from kStage1, the low eight bits an entry in
// that block of kStage2, which is the record's index. A value beyond Unicode gets the record of
// U+FFFD, which keeps the index within the tables.
const Record& RecordOf(uint32_t cp) {
  if (cp >= 0x110000) cp = kReplacement;
  return kRecords[kStage2[kStage1[cp >> 8] * 256u + (cp & 255u)]];
}

const Sequence* Find(const Sequence* table, size_t count, uint32_t cp) {
  const Sequence* end = table + count;
  const Sequence* it =
      std::lower_bound(table, end, cp, [](const Sequence& s, uint32_t c) { return s.cp < c; });
  return it != end && it->cp == cp ? it : nullptr;
}

// The pool sequence is appended without a second lookup, so it must already be fully decomposed. A
// code point without an entry stands for itself.
void AppendDecomposed(uint32_t cp, std::vector<uint32_t>* out) {
  if (cp >= kSBase && cp < kSBase + kSCount) {
    // U+AC01 gives s = 1: lead U+1100, vowel U+1161 and, as 1 % 28 is 1, trailing U+11A8. A
    // remainder of 0 means a syllable of two parts.
    const uint32_t s = cp - kSBase;
    out->push_back(kLBase + s / kNCount);
    out->push_back(kVBase + (s % kNCount) / kTCount);
    if (s % kTCount != 0) out->push_back(kTBase + s % kTCount);
    return;
  }
  const Sequence* d = Find(kDecompositions, sizeof kDecompositions / sizeof kDecompositions[0], cp);
  if (d == nullptr) {
    out->push_back(cp);
    return;
  }
  out->insert(out->end(), kDecompositionPool + d->at, kDecompositionPool + d->at + d->length);
}

// Returns the composite of the two, or 0 when they do not compose.
uint32_t Compose(uint32_t first, uint32_t second) {
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase &&
      second < kVBase + kVCount) {
    return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
  }
  // Only a syllable that has no trailing consonant yet can take one. kTBase itself is excluded
  // because it stands for none.
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 &&
      second > kTBase && second < kTBase + kTCount) {
    return first + (second - kTBase);
  }
  const unsigned long long pair = (static_cast<unsigned long long>(first) << 21) | second;
  const Composition* end = kCompositions + sizeof kCompositions / sizeof kCompositions[0];
  const Composition* it = std::lower_bound(
      kCompositions, end, pair,
      [](const Composition& c, unsigned long long p) { return c.pair < p; });
  return it != end && it->pair == pair ? it->composite : 0;
}

// Canonical order of the marks, then canonical composition, in place.
void ComposeInPlace(std::vector<uint32_t>* cps) {
  std::vector<uint32_t>& v = *cps;
  // Stable sort of each run of non-starters by combining class.
  for (size_t i = 0; i < v.size();) {
    if (RecordOf(v[i]).combiningClass == 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < v.size() && RecordOf(v[j]).combiningClass != 0) ++j;
    std::stable_sort(v.begin() + i, v.begin() + j, [](uint32_t a, uint32_t b) {
      return RecordOf(a).combiningClass < RecordOf(b).combiningClass;
    });
    i = j;
  }
  if (v.empty()) return;
  // The places before out are the finished text, and starter is the place of its latest starter.
  // out never passes i, so writing there cannot overwrite a code point still to be read.
  size_t starter = 0, out = 1;
  bool haveStarter = RecordOf(v[0]).combiningClass == 0;
  int lastClass = haveStarter ? 0 : 256;
  for (size_t i = 1; i < v.size(); ++i) {
    const uint32_t cp = v[i];
    const int cc = RecordOf(cp).combiningClass;
    // Blocked when a character of the same or a higher class (or a
    // starter) stands between the starter and cp.
    const bool blocked = out != starter + 1 && (lastClass == 0 || lastClass >= cc);
    uint32_t composite = 0;
    // In a, U+0305, U+0301 both marks have class 230: the first does not compose and is kept, so
    // the second is blocked and a with acute is not formed.
    if (haveStarter && !blocked) composite = Compose(v[starter], cp);
    // An absorbed mark leaves out and lastClass alone, so it blocks nothing: a, U+0323, U+0302
    // becomes U+1EA1 and then U+1EAD.
    if (composite != 0) {
      v[starter] = composite;
      continue;
    }
    if (cc == 0) {
      starter = out;
      haveStarter = true;
    }
    lastClass = cc;
    v[out++] = cp;
  }
  v.resize(out);
}

void AppendAll(const std::vector<uint32_t>& cps, std::string* out) {
  for (uint32_t cp : cps) AppendUtf8(cp, out);
}

}  // namespace

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

inline uint64_t Load8(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

bool IsAscii(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t high = 0;
  for (; n >= 8; p += 8, n -= 8) high |= Load8(p);
  unsigned char rest = 0;
  for (; n > 0; ++p, --n) rest |= static_cast<unsigned char>(*p);
  return (high & kHighBits) == 0 && rest < 0x80;
}

TextScan Scan(std::string_view text) {
  TextScan scan;
  size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size() && (Load8(text.data() + i) & kHighBits) == 0) {
      i += 8;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    scan.ascii = false;
    // Lead byte 0xCC starts U+0300, from where composition may change a text; U+00E9 has lead byte
    // 0xC3 and stays below.
    if (c >= 0xCC) scan.mayCompose = true;
    const size_t n = SequenceLength(text, i);
    if (n == 0) {
      scan.validUtf8 = false;
      ++i;
    } else {
      i += n;
    }
  }
  return scan;
}

size_t SequenceLength(std::string_view text, size_t i) {
  return platform::Utf8SequenceLength(text, i);
}

bool IsValidUtf8(std::string_view text) { return platform::IsValidUtf8(text); }

uint32_t DecodeLonger(std::string_view text, size_t* i) {
  const unsigned char c = static_cast<unsigned char>(text[*i]);
  const size_t n = SequenceLength(text, *i);
  if (n == 0) {
    ++*i;
    return kReplacement;
  }
  // The shift strips the lead byte's length bits. E2 80 99 has n = 3 and mask 0x0F, leaving 2, and
  // the two trailing bytes bring it to 0x80 and then 0x2019.
  uint32_t value = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) value = (value << 6) | (text[*i + k] & 0x3F);
  *i += n;
  return value;
}

void AppendLongerUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsLetter(uint32_t cp) { return (RecordOf(cp).flags & kLetterFlag) != 0; }
bool IsMark(uint32_t cp) { return (RecordOf(cp).flags & kMarkFlag) != 0; }
bool IsDigit(uint32_t cp) { return (RecordOf(cp).flags & kDigitFlag) != 0; }
bool IsSmall(uint32_t cp) { return (RecordOf(cp).flags & kSmallFlag) != 0; }
bool IsWordLetter(uint32_t cp) { return (RecordOf(cp).flags & (kLetterFlag | kMarkFlag)) != 0; }
// The range check is needed here because RecordOf would supply the offset of U+FFFD for a number
// that is not it. A negative offset works through unsigned wrap-around.
uint32_t FoldCase(uint32_t cp) { return cp >= 0x110000 ? cp : cp + RecordOf(cp).fold; }
uint32_t ToUpper(uint32_t cp) { return cp >= 0x110000 ? cp : cp + RecordOf(cp).upper; }
uint32_t ToLower(uint32_t cp) { return cp >= 0x110000 ? cp : cp + RecordOf(cp).lower; }

std::string Nfc(std::string_view text) {
  std::vector<uint32_t> cps;
  cps.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendDecomposed(Decode(text, &i), &cps);
  ComposeInPlace(&cps);
  std::string out;
  out.reserve(text.size());
  AppendAll(cps, &out);
  return out;
}

namespace {

void AppendNormalisedSlowly(std::string_view text, std::string* out);

}  // namespace

// A text whose letters are all simple (most text: precomposed letters, no
// loose marks) is folded letter by letter; any other takes the whole way:
// decomposition, folding, canonical order and composition.
void AppendNormalised(std::string_view text, std::string* out) {
  // Kept so that the quick path can be undone without touching what the caller already had in out.
  // The text must not lie in *out, whose buffer may move.
  const size_t start = out->size();
  for (size_t i = 0; i < text.size();) {
    const uint32_t cp = Decode(text, &i);
    if (cp < 0x80) {
      if (cp >= 'A' && cp <= 'Z') {
        out->push_back(static_cast<char>(cp + 32));
      } else if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '\'' || cp == '-') {
        out->push_back(static_cast<char>(cp));
      }
      continue;
    }
    if (cp == kRightSingleQuote) {
      out->push_back('\'');
      continue;
    }
    const Record& r = RecordOf(cp);
    if ((r.flags & (kLetterFlag | kMarkFlag | kDigitFlag)) == 0) continue;
    if ((r.flags & kSimpleFlag) == 0) {
      // Starts again from the beginning of the text and not from here, because this character may
      // compose with letters already written.
      out->resize(start);
      AppendNormalisedSlowly(text, out);
      return;
    }
    AppendUtf8(cp + r.fold, out);
  }
}

namespace {

// The ASCII and apostrophe rules must match those of AppendNormalised, or a word's form would
// depend on which path it took.
void AppendNormalisedSlowly(std::string_view text, std::string* out) {
  std::vector<uint32_t> decomposed, cps;
  cps.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const uint32_t cp = Decode(text, &i);
    if (cp < 0x80) {
      if (cp >= 'A' && cp <= 'Z') {
        cps.push_back(cp + 32);
      } else if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '\'' || cp == '-') {
        cps.push_back(cp);
      }
      continue;
    }
    if (cp == kRightSingleQuote) {
      cps.push_back('\'');
      continue;
    }
    if (!IsWordLetter(cp) && !IsDigit(cp)) continue;
    // Decomposed, each part folded, and decomposed again (a folded letter
    // may itself decompose), so that every spelling of a letter meets in
    // one form.
    decomposed.clear();
    AppendDecomposed(cp, &decomposed);
    for (uint32_t d : decomposed) {
      const uint32_t folded = FoldCase(d);
      // An unchanged part is already fully decomposed. U+00C9 gives E and U+0301, folded to e and
      // U+0301, which ComposeInPlace joins to U+00E9; a loose U+0301 after E ends the same.
      if (folded == d) {
        cps.push_back(d);
      } else {
        AppendDecomposed(folded, &cps);
      }
    }
  }
  ComposeInPlace(&cps);
  AppendAll(cps, out);
}

}  // namespace

void AppendBaseLetters(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
    return;
  }
  if (IsMark(cp)) return;
  const uint32_t folded = FoldCase(cp);
  // The folded form is looked up first, so that capital and small can share an entry; cp itself is
  // the second try, for a letter listed only unfolded.
  const Sequence* b = Find(kBaseLetters, sizeof kBaseLetters / sizeof kBaseLetters[0], folded);
  if (b == nullptr) b = Find(kBaseLetters, sizeof kBaseLetters / sizeof kBaseLetters[0], cp);
  if (b == nullptr) {
    AppendUtf8(folded, out);
    return;
  }
  for (size_t k = 0; k < b->length; ++k) AppendUtf8(kBasePool[b->at + k], out);
}

std::string BaseLetters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendBaseLetters(Decode(text, &i), &out);
  return out;
}

char SingleBaseLetter(uint32_t cp) {
  if (cp < 0x80) {
    const uint32_t small = (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return (small >= 'a' && small <= 'z') ? static_cast<char>(small) : 0;
  }
  std::string base;
  AppendBaseLetters(cp, &base);
  // Counts bytes, so both a pair such as ss and a letter beyond ASCII are turned away here.
  if (base.size() != 1) return 0;
  const char c = base[0];
  return (c >= 'a' && c <= 'z') ? c : ((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : 0);
}

}  // namespace unicode
}  // namespace wordsift
