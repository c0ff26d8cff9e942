/*
 * Turns a Hunspell affix file and its word list into a flat list of word forms, one per line, plus
 * tables for what such a list cannot express: forbidden forms, compound parts, elisions and fixed
 * spellings. Expand reads both files, converts them to UTF-8 when the affix file names another
 * charset, then drives one Expander. ReadAffixes must run before ExpandWords, which applies the
 * indexed rules it leaves, and Finish hands the results over last. Emit decides where an expanded
 * form goes. The tables live in a Checks object that answers look-ups afterwards, and CheckSet
 * asks the Checks of several dictionaries in turn.
 */
#include "wordsift/hunspell.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/charset.h"
#include "platform/platform.h"
#include "wordsift/folds.h"

namespace wordsift {
namespace hunspell {

namespace {

// ---- UTF-8 ----

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point that begins at text[*at]; *at moves past it. A byte that
// begins no valid sequence counts as a code point of its own.
uint32_t NextCodePoint(std::string_view text, size_t* at) {
  // The caller makes sure that *at lies inside the text. The lead byte sets the length n: C3 A9
  // has n = 2, starts from C3 & 1F = 3 and ends as (3 << 6) | 29 = E9 (all in hex).
  const unsigned char c = static_cast<unsigned char>(text[*at]);
  size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // A sequence cut off by the end of the text is read as a single byte, so the loop below stays
  // inside the text and *at still moves on.
  if (*at + n > text.size()) n = 1;
  uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(text[*at + k]);
    if (!IsContinuation(d)) {
      n = 1;
      cp = c;
      break;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  *at += n;
  return cp;
}

// The code point that ends just before text[*end]; *end moves before it.
uint32_t PreviousCodePoint(std::string_view text, size_t* end) {
  const unsigned char last = static_cast<unsigned char>(text[*end - 1]);
  if (last < 0x80) {
    *end -= 1;
    return last;
  }
  // Steps back over at most three continuation bytes, then decodes forwards and accepts the result
  // when it ends exactly at *end. This keeps both directions in agreement on where code points
  // lie, which conditions read from the end of a word depend on.
  size_t start = *end - 1;
  while (start > 0 && *end - start < 4 && IsContinuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  size_t at = start;
  const uint32_t cp = NextCodePoint(text, &at);
  if (at != *end) {  // not one sequence: the last byte alone
    *end -= 1;
    return static_cast<unsigned char>(text[*end]);
  }
  *end = start;
  return cp;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
  std::FILE* file = platform::OpenFileForReading(path);
  if (file == nullptr) return false;
  bool ok = true;
  // Growing the string can throw; catching it here lets the file be closed on that path too. The
  // caller then sees the same false as for a read error.
  try {
    out->clear();
    char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) out->append(chunk, n);
    ok = std::ferror(file) == 0;
  } catch (...) {
    ok = false;
  }
  std::fclose(file);
  return ok;
}

// Splits a line at spaces and tabs.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Accepts one to nine decimal digits and nothing else. The largest value is therefore 999999999,
// which fits 32 bits, so the sum cannot overflow. On failure *n keeps its old value.
bool ParseCount(std::string_view text, size_t* n) {
  if (text.empty() || text.size() > 9) return false;
  size_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<size_t>(c - '0');
  }
  *n = v;
  return true;
}

// ---- Flags and affix rules ----

using Flag = uint32_t;
using FlagList = std::vector<Flag>;

// How flags are spelled in both files: one byte or character each, two characters each, decimal
// numbers between commas, or one UTF-8 character each. ParseFlags turns all four into 32-bit Flag
// values.
enum FlagMode { kCharFlags, kLongFlags, kNumFlags, kUtf8Flags };

// What the special flags say of a root or an affix, one bit each.
enum Property : uint16_t {
  kNeedAffix = 1 << 0,
  kCircumfix = 1 << 1,
  kForbidden = 1 << 2,
  kOnlyInCompound = 1 << 3,
  kKeepCase = 1 << 4,
  kCompoundFlag = 1 << 5,
  kCompoundBegin = 1 << 6,
  kCompoundMiddle = 1 << 7,
  kCompoundEnd = 1 << 8,
  kCompoundPermit = 1 << 9,
  kCompoundForbid = 1 << 10,
};
// The length of special_ and hasSpecial_, which are indexed by the bit number of a Property. A new
// property needs the next free bit and a higher count here, and the bits must stay within the 16
// of the enum's type.
constexpr int kPropertyCount = 11;

// One position of a condition: any character, or one of (or none of) a set.
struct ConditionElement {
  bool any = false;
  bool negated = false;
  // Character c sits in word c >> 5 at bit c & 31: 'a' is 97, so word 3, bit 1.
  uint32_t ascii[4] = {};      // the set's characters below 128, one bit each
  std::vector<uint32_t> set;   // the others
  void Add(uint32_t cp) {
    if (cp < 128) {
      ascii[cp >> 5] |= 1u << (cp & 31);
    } else {
      set.push_back(cp);
    }
  }
  bool Matches(uint32_t cp) const {
    if (any) return true;
    const bool in = cp < 128 ? (ascii[cp >> 5] >> (cp & 31)) & 1
                             : std::find(set.begin(), set.end(), cp) != set.end();
    // A negated set turns the answer round, so a negated set without characters matches anything
    // and a plain set without characters matches nothing.
    return in != negated;
  }
};

// One PFX or SFX rule line: `strip` is taken off the word's edge and `add` put in its place.
// `continuation` holds the flags written after the slash of the added text; they name further
// affixes and also give the rule its properties. An empty condition accepts any word.
struct AffixRule {
  std::string strip, add;
  FlagList continuation;
  std::vector<ConditionElement> condition;  // in reading order
  uint16_t properties = 0;
  bool cross = false;  // the class's cross-product mark
  // A prefix that only sets a word and an apostrophe before the form (the
  // form's first letter perhaps capitalised): its normalised text and bit.
  std::string elision;
  uint8_t elisionBit = 0;
};

// The rules that share one flag and one side of the word. AffixLine creates it from the header
// line and appends the rules; Index must run after the last rule and before ForCandidates.
struct AffixClass {
  bool prefix = false;
  bool cross = false;
  // AffixLine also uses this to tell a rule line from a header: while it is above 0, the next line
  // of this flag is a rule.
  size_t expected = 0;  // rule lines the header announced and not yet read
  std::vector<AffixRule> rules;
  // The rules by the byte their strip text begins (a prefix) or ends (a
  // suffix) with: those of byte b are order[start[b] .. start[b + 1]); the
  // rules that strip nothing come first, as byte 256 would.
  std::vector<const AffixRule*> order;
  uint32_t start[258] = {};

  // A counting sort by edge byte. Key 0 is for rules that strip nothing and key b + 1 for byte b,
  // so a suffix rule stripping "y" (121) lands under key 122. `order` points into `rules`, so no
  // rule may be added once this has run.
  void Index() {
    auto key = [this](const AffixRule& r) -> size_t {
      if (r.strip.empty()) return 0;
      return 1 + static_cast<unsigned char>(prefix ? r.strip.front() : r.strip.back());
    };
    uint32_t count[258] = {};
    for (const AffixRule& r : rules) ++count[key(r) + 1];
    // After this pass count[k] is the first place of key k in `order`. It is copied to `start`
    // before the last loop, because that loop moves each count on as it places a rule.
    for (size_t b = 1; b < 258; ++b) count[b] += count[b - 1];
    std::copy(count, count + 258, start);
    order.assign(rules.size(), nullptr);
    for (const AffixRule& r : rules) order[count[key(r)]++] = &r;
  }
  // Calls f for every rule that may apply to `word`: those stripping
  // nothing and those whose strip text shares the word's edge byte.
  template <class F>
  void ForCandidates(std::string_view word, const F& f) const {
    for (uint32_t k = start[0]; k < start[1]; ++k) f(*order[k]);
    // An empty word has no edge byte to look up; the rules that strip nothing were offered to it
    // above.
    if (word.empty()) return;
    const size_t b = 1 + static_cast<unsigned char>(prefix ? word.front() : word.back());
    for (uint32_t k = start[b]; k < start[b + 1]; ++k) f(*order[k]);
  }
};

// Parses a condition; false for one that is malformed (an unclosed set).
bool ParseCondition(std::string_view text, std::vector<ConditionElement>* out) {
  out->clear();
  // A lone dot gives no elements at all, which the rule tests read as "applies to any word".
  if (text == ".") return true;
  size_t i = 0;
  while (i < text.size()) {
    ConditionElement e;
    if (text[i] == '[') {
      ++i;
      if (i < text.size() && text[i] == '^') {
        e.negated = true;
        ++i;
      }
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == ']') {
          closed = true;
          ++i;
          break;
        }
        // Characters of a set are taken one by one, so a hyphen stands for itself and makes no
        // range. "[^aeiou]y" becomes two elements: a negated set of five vowels, then a set
        // holding just y.
        e.Add(NextCodePoint(text, &i));
      }
      if (!closed) return false;
    } else if (text[i] == ']') {
      return false;
    } else if (text[i] == '.') {
      e.any = true;
      ++i;
    } else {
      e.Add(NextCodePoint(text, &i));
    }
    out->push_back(std::move(e));
  }
  return true;
}

// A growable byte buffer whose block its taker can own.
class FormBuffer {
 public:
  void Append(std::string_view text, char end) {
    // Room is checked for the text and its end byte together, so both writes below stay inside the
    // block.
    if (size_ + text.size() + 1 > capacity_) Grow(text.size() + 1);
    std::memcpy(data_.get() + size_, text.data(), text.size());
    size_ += text.size();
    data_[size_++] = end;
  }
  void Truncate(size_t size) { size_ = size; }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  // Ends the use of the buffer: the block passes to the caller while size_ and capacity_ keep
  // their values, so nothing may be appended afterwards.
  std::unique_ptr<char[]> Take() { return std::move(data_); }

 private:
  void Grow(size_t more) {
    // Starts at 65536 bytes and at least doubles, so the bytes copied over a long run of appends
    // stay in proportion to the final size. The old block is released after its bytes are copied,
    // which invalidates earlier data() pointers.
    size_t capacity = std::max<size_t>(capacity_ * 2, 1 << 16);
    while (capacity < size_ + more) capacity *= 2;
    std::unique_ptr<char[]> grown(new char[capacity + 1]);
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  std::unique_ptr<char[]> data_;
  size_t size_ = 0, capacity_ = 0;
};

// One xor and one multiplication per byte, wrapping at 32 bits. TextTable and the repeat test of
// StoreForm both use it.
uint32_t HashBytes(std::string_view text) {
  uint32_t h = 2166136261u;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

// ---- TextTable ----

uint32_t TextTable::Hash(std::string_view text) {
  const uint32_t h = HashBytes(text);
  // Hash 0 marks a free slot, so a text that hashes to 0 is filed under 1. Add and Find both go
  // through here and so agree on it.
  return h == 0 ? 1 : h;
}

std::string_view TextTable::TextAt(uint32_t offset) const {
  // An entry in the arena is two length bytes, low byte first, then the text, then one byte of
  // bits. The view returned points into the arena and holds until the next Add, which may move it.
  const size_t length = static_cast<unsigned char>(arena_[offset]) |
                        (static_cast<size_t>(static_cast<unsigned char>(arena_[offset + 1])) << 8);
  return std::string_view(arena_.data() + offset + 2, length);
}

// Moves the used slots into a table twice as large. The stored hashes are enough for that, so the
// texts are not read again. Sizes start at 1024 and double, which keeps size - 1 usable as a bit
// mask.
void TextTable::Grow() {
  std::vector<Slot> slots(slots_.empty() ? 1024 : slots_.size() * 2, Slot{0, 0});
  const size_t mask = slots.size() - 1;
  for (const Slot& s : slots_) {
    if (s.hash == 0) continue;
    size_t at = s.hash & mask;
    while (slots[at].hash != 0) at = (at + 1) & mask;
    slots[at] = s;
  }
  slots_.swap(slots);
}

void TextTable::Add(std::string_view text, uint8_t bits) {
  // The two length bytes cannot hold more than 65535, so a longer text is left out and Find
  // answers 0 for it.
  if (text.size() > 0xFFFF) return;
  // Keeps the table at most half full, so that each probe loop meets a free slot and ends. With
  // 1024 slots, the add after 512 entries doubles the table first.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const uint32_t h = Hash(text);
  const size_t mask = slots_.size() - 1;
  size_t at = h & mask;
  while (slots_[at].hash != 0) {
    if (slots_[at].hash == h && TextAt(slots_[at].offset) == text) {
      const size_t bits_at = slots_[at].offset + 2 + text.size();
      // A text added again keeps its one entry and gains the new bits. A form that can open a
      // compound by one rule and close it by another thus ends up with both.
      arena_[bits_at] = static_cast<char>(static_cast<uint8_t>(arena_[bits_at]) | bits);
      return;
    }
    at = (at + 1) & mask;
  }
  slots_[at] = Slot{static_cast<uint32_t>(arena_.size()), h};
  arena_ += static_cast<char>(text.size() & 0xFF);
  arena_ += static_cast<char>(text.size() >> 8);
  arena_.append(text.data(), text.size());
  arena_ += static_cast<char>(bits);
  ++count_;
}

// Returns the bits of the text, or 0 when it is absent. An entry added with no bits would look
// absent, which is why callers pass at least one bit.
uint8_t TextTable::Find(std::string_view text) const {
  if (count_ == 0) return 0;
  const uint32_t h = Hash(text);
  const size_t mask = slots_.size() - 1;
  size_t at = h & mask;
  while (slots_[at].hash != 0) {
    if (slots_[at].hash == h) {
      const std::string_view stored = TextAt(slots_[at].offset);
      if (stored == text) {
        return static_cast<uint8_t>(arena_[slots_[at].offset + 2 + stored.size()]);
      }
    }
    at = (at + 1) & mask;
  }
  return 0;
}

// ---- Checks ----

size_t Checks::Bytes() const {
  return forbidden_.Bytes() + parts_.Bytes() + elisions_.Bytes() + elidable_.Bytes() +
         keepCaseBytes_;
}

bool Checks::Compound(std::string_view w) const {
  // Two parts need at least two bytes. The upper limit of 200 bytes bounds both the memo and the
  // depth of the recursion.
  if (parts_.size() == 0 || w.size() < 2 || w.size() > 200) return false;
  // With no maximum it matters only whether a part came before, so two states per position are
  // enough. With a maximum, the number of parts matters: 10 bytes and a maximum of 3 need 11 * 4 =
  // 44 entries.
  const size_t states = compoundMax_ == 0 ? 2 : compoundMax_ + 1;
  std::vector<uint8_t> failed((w.size() + 1) * states, 0);
  return SplitFrom(w, 0, 0, &failed);
}

// Whether w[at..] completes a compound that already has `parts` parts.
bool Checks::SplitFrom(std::string_view w, size_t at, size_t parts,
                       std::vector<uint8_t>* failed) const {
  const size_t states = compoundMax_ == 0 ? 2 : compoundMax_ + 1;
  const size_t state = compoundMax_ == 0 ? std::min<size_t>(parts, 1) : parts;
  // Marks a position and state from which no split succeeded. Without it, a word with many
  // possible cuts would have the same tail tried again for each way of reaching it.
  uint8_t& memo = (*failed)[at * states + state];
  if (memo) return false;
  size_t chars = 0;
  for (size_t end = at; end < w.size();) {
    // Move `end` one code point on.
    ++end;
    while (end < w.size() && IsContinuation(static_cast<unsigned char>(w[end]))) ++end;
    // The minimum counts characters, not bytes, so `end` moves by whole code points and no part is
    // cut inside a letter.
    if (++chars < compoundMin_) continue;
    const uint8_t bits = parts_.Find(w.substr(at, end - at));
    if (bits == 0) continue;
    if (end == w.size()) {
      // Requiring an earlier part keeps a single word from passing as a compound of one.
      if (parts >= 1 && (bits & kLast) && (compoundMax_ == 0 || parts + 1 <= compoundMax_)) {
        return true;
      }
      continue;
    }
    const uint8_t need = parts == 0 ? kFirst : kMiddle;
    // Going on means this part and at least one more, hence + 2. With a maximum of 3, a word with
    // one part so far may take a middle part (1 + 2 = 3), and the next one has to end the word. A
    // maximum of 1 accepts no compound.
    if ((bits & need) && (compoundMax_ == 0 || parts + 2 <= compoundMax_) &&
        SplitFrom(w, end, parts + 1, failed)) {
      return true;
    }
  }
  memo = 1;
  return false;
}

bool Checks::Elided(std::string_view w) const {
  if (elisions_.size() == 0) return false;
  // An elision ends at an apostrophe within the first few characters.
  for (size_t at = 0; at < w.size() && at < 12; ++at) {
    if (w[at] != '\'') continue;
    const uint8_t bits = elisions_.Find(w.substr(0, at + 1));
    // The two halves must share a bit, meaning that the rule behind the elision was found to apply
    // to that form. For "l'homme", at = 1 looks up "l'" among the elisions and "homme" among the
    // forms that take one.
    if (bits != 0 && (elidable_.Find(w.substr(at + 1)) & bits) != 0) return true;
  }
  return false;
}

namespace {

// The word as written, without the punctuation and spaces around it.
std::string_view Trimmed(std::string_view raw) {
  auto edge = [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Only ASCII bytes can be trimmed: "(GmbH)." becomes "GmbH", while a letter beyond ASCII at
    // either edge stays, as its bytes are 0x80 or above.
    return u < 0x80 && !((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'));
  };
  while (!raw.empty() && edge(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && edge(raw.back())) raw.remove_suffix(1);
  return raw;
}

}  // namespace

// Refuses a word whose normalised form belongs to a fixed spelling but which is written another
// way. With "GmbH" filed under "gmbh", "GmbH" passes and "GMBH" is refused. A word with no entry
// is not refused, which says nothing about whether it is known.
bool Checks::KeepCaseRefuses(std::string_view raw) const {
  if (keepCase_.empty()) return false;
  const std::string_view word = Trimmed(raw);
  auto it = keepCase_.find(NormaliseWord(word));
  if (it == keepCase_.end()) return false;
  const std::string& spellings = it->second;
  for (size_t at = 0; at < spellings.size();) {
    // Emit ends each spelling with a line break, so the search finds one for the last spelling
    // too.
    const size_t end = spellings.find('\n', at);
    if (spellings.compare(at, end - at, word.data(), word.size()) == 0) return false;
    at = end + 1;
  }
  return true;
}

// Builds a new set that shares the Checks of the earlier one and adds one more. The earlier set is
// left unchanged, so a thread still reading it is not disturbed.
CheckSet::CheckSet(const CheckSet* earlier, std::shared_ptr<const Checks> added) {
  if (earlier != nullptr) all_ = earlier->all_;
  all_.push_back(std::move(added));
  for (const auto& c : all_) keepCase_ = keepCase_ || c->HasKeepCase();
}

// One dictionary that forbids the word is enough, even when another one lists it.
bool CheckSet::Forbidden(std::string_view w) const {
  for (const auto& c : all_) {
    if (c->Forbidden(w)) return true;
  }
  return false;
}

// All parts of a compound, and both halves of an elision, must come from the same dictionary;
// parts of two dictionaries are not combined.
bool CheckSet::Composed(std::string_view w) const {
  for (const auto& c : all_) {
    if (c->Compound(w) || c->Elided(w)) return true;
  }
  return false;
}

bool CheckSet::KeepCaseRefuses(std::string_view raw) const {
  for (const auto& c : all_) {
    if (c->KeepCaseRefuses(raw)) return true;
  }
  return false;
}

// ---- Reading and expanding ----

class Expander {
 public:
  // `log` is kept as a reference and `stop` as a pointer, so both must outlive the Expander.
  // `stop` may be null and `log` may be empty.
  Expander(const std::string& affPath, const ExpandLog& log, const std::atomic<bool>* stop)
      : affPath_(affPath), log_(log), stop_(stop), checks_(std::make_shared<Checks>()) {}

  // The affix file's text, already in UTF-8.
  void ReadAffixes(std::string_view text);
  ExpandResult ExpandWords(std::string_view dic, size_t doneBefore, size_t total,
                           const ExpandProgress& progress);
  bool PickCharset(std::string_view aff, std::string* charset);
  // The files were in an 8-bit set: a flag character is a code point.
  void UseCodePointFlags() { codePointUnits_ = true; }
  // Call once, after ExpandWords has ended with kDone. The empty append makes sure a block exists,
  // so that `forms` is not null even when no form was stored; the Truncate then drops its lone
  // line break.
  void Finish(Expansion* out) {
    if (forms_.data() == nullptr) forms_.Append(std::string_view(), '\n');
    forms_.Truncate(formCount_ == 0 ? 0 : forms_.size());
    out->size = forms_.size();
    out->count = formCount_;
    out->forms = forms_.Take();
    out->checks = checks_;
  }

 private:
  // The text is a view into the affix file's contents. Numbers count from 1, and 0 stands for a
  // note that belongs to no particular line.
  struct Line {
    size_t number;
    std::string_view text;
  };
  void Directive(const Line& line, const std::vector<std::string_view>& f);
  void AffixLine(const Line& line, const std::vector<std::string_view>& f, bool prefix);
  void Skip(const Line& line, const char* why);
  FlagList ParseFlags(std::string_view text, bool aliases) const;
  Flag ParseOneFlag(std::string_view text) const;
  uint16_t PropertiesOf(const FlagList& flags) const;
  // A flag's place in the direct tables: a flag below 65536 (one
  // character, UTF-8, a number) is its own; a long flag of two byte-sized
  // characters is their pair; any other has none (-1).
  static int DenseIndex(Flag flag) {
    if (flag < 65536) return static_cast<int>(flag);
    const Flag first = flag >> 21, second = flag & 0x1FFFFF;
    // The long flag "Ab" gives 65 * 256 + 98 = 16738. A long flag with just one character has a
    // second part of 0 and gives 65 * 256 = 16640 for "A".
    if (first < 256 && second < 256) return static_cast<int>(first * 256 + second);
    return -1;
  }
  // Usable once ReadAffixes has filled the direct tables. They answer for most flags with one
  // array read in the innermost loops; the map is searched for flags that have no index. Null
  // means that no class on that side uses the flag, as with a flag that only sets a property.
  const AffixClass* ClassOf(Flag flag, bool prefix) const {
    const int dense = DenseIndex(flag);
    if (dense >= 0) return (prefix ? densePrefixes_ : denseSuffixes_)[static_cast<size_t>(dense)];
    const auto& classes = prefix ? prefixes_ : suffixes_;
    auto it = classes.find(flag);
    return it == classes.end() ? nullptr : &it->second;
  }
  void MarkElision(AffixRule* rule, size_t classNumber);
  static bool SuffixApplies(const AffixRule& rule, std::string_view word);
  static bool PrefixApplies(const AffixRule& rule, std::string_view word);
  void ExpandEntry(std::string_view word, const FlagList& flags);
  void Prefixed(std::string_view formText, uint16_t root, const FlagList& rootFlags,
                const AffixRule* s1, const AffixRule* s2);
  void Emit(std::string_view form, uint16_t root, const AffixRule* prefix, const AffixRule* s1,
            const AffixRule* s2);
  void StoreForm(std::string_view form);
  // The result is the shared buffer normal_, which the next call overwrites, so it has to be used
  // or copied at once.
  const std::string& Normalised(std::string_view form) {
    normal_.clear();
    NormaliseWordInto(form, &normal_);
    return normal_;
  }
  // An estimate for the size limit in Emit. It counts the form buffer's capacity rather than its
  // filled size, because that is the memory held.
  size_t Bytes() const {
    return forms_.capacity() + checks_->Bytes() +
           formCount_ * 16;
  }

  std::string affPath_;
  const ExpandLog& log_;
  const std::atomic<bool>* stop_;
  std::shared_ptr<Checks> checks_;
  FlagMode mode_ = kCharFlags;
  bool codePointUnits_ = false;  // flags count code points rather than bytes
  // The flag lists of the AF lines in file order; alias number 1 is the first.
  std::vector<FlagList> aliases_;
  size_t aliasesExpected_ = 0;
  bool aliasHeader_ = false;
  size_t repExpected_ = 0, mapExpected_ = 0;
  bool repHeader_ = false, mapHeader_ = false;
  Flag special_[kPropertyCount] = {};
  bool hasSpecial_[kPropertyCount] = {};
  std::unordered_map<Flag, AffixClass> prefixes_, suffixes_;
  // The classes by DenseIndex of their flag, filled once the file is read.
  std::vector<const AffixClass*> densePrefixes_, denseSuffixes_;
  // Once set it stays set: Emit drops whatever follows, and ExpandWords gives up at the next line
  // or at its end.
  bool tooLarge_ = false;
  // Whether an affix may strip a whole word. Without it, a rule whose strip text is as long as the
  // word is passed over.
  bool fullStrip_ = false;

  FormBuffer forms_;
  size_t formCount_ = 0;
  // The forms of the word being expanded: (hash, offset).
  struct RecentForm {
    uint32_t hash, offset, slot;
  };
  std::vector<RecentForm> recent_;
  // Open addressing over recent_ (index + 1; 0 empty), at most half full;
  // only the slots in use are cleared for the next word.
  std::vector<uint32_t> recentSlots_ = std::vector<uint32_t>(64, 0);
  std::string recentWord_;
  std::string normal_;
  // Working texts reused to avoid an allocation per form: [0] the word with one suffix, [1] with
  // two, [2] with a prefix. They are separate because the nested loops hold all three at the same
  // time.
  std::string scratch_[3];
};

// Reports a line that is being ignored; reading goes on with the next one. It returns nothing, so
// that callers can write `return Skip(...)` to leave the line.
void Expander::Skip(const Line& line, const char* why) {
  if (!log_) return;
  std::string text(line.text.substr(0, 120));
  char head[64];
  std::snprintf(head, sizeof head, " line %zu skipped (%s): ", line.number, why);
  log_("Hunspell affix file " + affPath_ + head + text);
}

// Takes the first SET line. This runs on the raw bytes, before any conversion, because the answer
// decides how the rest is to be read. Without such a line the charset stays empty and Expand
// converts nothing.
bool Expander::PickCharset(std::string_view aff, std::string* charset) {
  charset->clear();
  size_t at = 0;
  while (at < aff.size()) {
    size_t end = aff.find('\n', at);
    if (end == std::string_view::npos) end = aff.size();
    std::string_view line = aff.substr(at, end - at);
    at = end + 1;
    const std::vector<std::string_view> f = Fields(line);
    if (f.size() >= 2 && f[0] == "SET") {
      *charset = std::string(f[1]);
      return true;
    }
  }
  return false;
}

// Returns the flags sorted and without duplicates, which the binary search in PropertiesOf needs.
// With `aliases` set and AF lines read, a number is an alias: "3" gives aliases_[2], and a number
// out of range gives no flags. Text that is not a number is read as flags directly.
FlagList Expander::ParseFlags(std::string_view text, bool aliases) const {
  FlagList flags;
  if (aliases && !aliases_.empty()) {
    size_t n = 0;
    if (ParseCount(text, &n)) {
      if (n >= 1 && n <= aliases_.size()) return aliases_[n - 1];
      return flags;
    }
  }
  size_t i = 0;
  auto unit = [&]() -> uint32_t {
    if (codePointUnits_ || mode_ == kUtf8Flags) return NextCodePoint(text, &i);
    return static_cast<unsigned char>(text[i++]);
  };
  switch (mode_) {
    case kCharFlags:
    case kUtf8Flags:
      while (i < text.size()) flags.push_back(unit());
      break;
    case kLongFlags:
      while (i < text.size()) {
        const uint32_t first = unit();
        if (i >= text.size()) {
          // An odd last character becomes a flag with nothing in its second half.
          flags.push_back(first << 21);
          break;
        }
        // A code point takes at most 21 bits, so the first character is placed above those of the
        // second.
        flags.push_back((first << 21) | unit());
      }
      break;
    case kNumFlags: {
      size_t start = 0;
      // The bound includes text.size() so that the item after the last comma is read as well.
      // "12,7" gives 12 and 7, sorted to 7 and 12 below; an item that is not a number is left out.
      while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        size_t n = 0;
        if (ParseCount(text.substr(start, end - start), &n)) flags.push_back(static_cast<Flag>(n));
        start = end + 1;
      }
      break;
    }
  }
  std::sort(flags.begin(), flags.end());
  flags.erase(std::unique(flags.begin(), flags.end()), flags.end());
  return flags;
}

Flag Expander::ParseOneFlag(std::string_view text) const {
  FlagList flags = ParseFlags(text, false);
  return flags.empty() ? 0 : flags.front();
}

// Bit k is set when the flag declared for property k is in the list. For a rule this is worked out
// as its line is read, so it reflects the special flags declared above that line; for roots the
// whole affix file has been read.
uint16_t Expander::PropertiesOf(const FlagList& flags) const {
  uint16_t p = 0;
  for (int k = 0; k < kPropertyCount; ++k) {
    if (hasSpecial_[k] && std::binary_search(flags.begin(), flags.end(), special_[k])) {
      p = static_cast<uint16_t>(p | (1u << k));
    }
  }
  return p;
}

// Goes through the lines twice: the spelling of flags and FULLSTRIP first, then the directives in
// file order. After that it indexes the classes. ExpandWords depends on this last step.
void Expander::ReadAffixes(std::string_view text) {
  std::vector<Line> lines;
  size_t at = 0, number = 0;
  // A UTF-8 byte order mark is stepped over, as it would otherwise become part of the first line's
  // keyword.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(Line{++number, line});
    at = end + 1;
  }
  // The flag form first: every flag of the file is read with it.
  for (const Line& line : lines) {
    const std::vector<std::string_view> f = Fields(line.text);
    if (f.size() >= 2 && f[0] == "FLAG") {
      if (f[1] == "long") mode_ = kLongFlags;
      else if (f[1] == "num") mode_ = kNumFlags;
      else if (f[1] == "UTF-8") mode_ = kUtf8Flags;
    }
    if (f.size() >= 1 && f[0] == "FULLSTRIP") fullStrip_ = true;
  }
  for (const Line& line : lines) {
    const std::vector<std::string_view> f = Fields(line.text);
    if (f.empty() || f[0][0] == '#') continue;
    Directive(line, f);
  }
  // Filled after the last line, when no class or rule can be added any more. The tables point at
  // the map's elements, which stay where they are for the life of the Expander.
  densePrefixes_.assign(65536, nullptr);
  denseSuffixes_.assign(65536, nullptr);
  for (const auto& classes : {&prefixes_, &suffixes_}) {
    for (auto& entry : *classes) {
      entry.second.Index();
      const int dense = DenseIndex(entry.first);
      if (dense >= 0) {
        (classes == &prefixes_ ? densePrefixes_ : denseSuffixes_)[static_cast<size_t>(dense)] =
            &entry.second;
      }
      if (entry.second.expected != 0) {
        Skip(Line{0, std::string_view()}, "fewer rules than the header announced");
      }
    }
  }
}

void Expander::Directive(const Line& line, const std::vector<std::string_view>& f) {
  const std::string_view key = f[0];
  static const struct {
    const char* name;
    Property property;
  } kSpecial[] = {
      {"NEEDAFFIX", kNeedAffix},           {"PSEUDOROOT", kNeedAffix},
      {"CIRCUMFIX", kCircumfix},           {"FORBIDDENWORD", kForbidden},
      {"ONLYINCOMPOUND", kOnlyInCompound}, {"KEEPCASE", kKeepCase},
      {"COMPOUNDFLAG", kCompoundFlag},     {"COMPOUNDBEGIN", kCompoundBegin},
      {"COMPOUNDMIDDLE", kCompoundMiddle}, {"COMPOUNDEND", kCompoundEnd},
      {"COMPOUNDPERMITFLAG", kCompoundPermit}, {"COMPOUNDFORBIDFLAG", kCompoundForbid},
  };
  for (const auto& s : kSpecial) {
    if (key != s.name) continue;
    if (f.size() < 2) return Skip(line, "no flag");
    // Finds the bit number of the property, its place in special_: kForbidden is 4, so k = 2.
    int k = 0;
    while ((1 << k) != s.property) ++k;
    special_[k] = ParseOneFlag(f[1]);
    hasSpecial_[k] = true;
    return;
  }
  if (key == "PFX" || key == "SFX") return AffixLine(line, f, key == "PFX");
  if (key == "AF") {
    size_t n = 0;
    // Only the first AF line can be the header. With numeric flags an alias such as "AF 12" looks
    // just like a count, and aliasHeader_ is what tells them apart.
    if (!aliasHeader_ && f.size() >= 2 && ParseCount(f[1], &n)) {
      aliasHeader_ = true;
      aliasesExpected_ = n;
      return;
    }
    if (f.size() < 2 || aliasesExpected_ == 0) return Skip(line, "alias without a header");
    --aliasesExpected_;
    aliases_.push_back(ParseFlags(f[1], false));
    return;
  }
  if (key == "COMPOUNDMIN" || key == "COMPOUNDWORDMAX") {
    size_t n = 0;
    if (f.size() < 2 || !ParseCount(f[1], &n)) return Skip(line, "not a number");
    // A minimum of 0 counts as 1, since a part must have at least one character. For the maximum,
    // 0 means no limit.
    if (key == "COMPOUNDMIN") checks_->compoundMin_ = std::max<size_t>(1, n);
    else checks_->compoundMax_ = n;
    return;
  }
  SuggestionHints& hints = checks_->hints_;
  if (key == "TRY" && f.size() >= 2) {
    hints.tryCharacters = std::string(f[1]);
  } else if (key == "KEY" && f.size() >= 2) {
    std::string_view rows = f[1];
    size_t start = 0;
    while (start <= rows.size()) {
      size_t end = rows.find('|', start);
      if (end == std::string_view::npos) end = rows.size();
      // Empty rows are left out: "qwe||asd" gives the two rows "qwe" and "asd".
      if (end > start) hints.keyboardRows.emplace_back(rows.substr(start, end - start));
      start = end + 1;
    }
  } else if (key == "REP") {
    size_t n = 0;
    // The count line has exactly two fields and comes first; a replacement needs three.
    if (!repHeader_ && f.size() == 2 && ParseCount(f[1], &n)) {
      repHeader_ = true;
      repExpected_ = n;
      return;
    }
    if (f.size() < 3) return Skip(line, "replacement without its two texts");
    // Fields are separated by spaces, so the file writes a space inside a replacement text as an
    // underscore. It is turned back here.
    auto spaced = [](std::string_view t) {
      std::string s(t);
      std::replace(s.begin(), s.end(), '_', ' ');
      return s;
    };
    hints.replacements.emplace_back(spaced(f[1]), spaced(f[2]));
    if (repExpected_ > 0) --repExpected_;
  } else if (key == "MAP") {
    size_t n = 0;
    if (!mapHeader_ && f.size() == 2 && ParseCount(f[1], &n)) {
      mapHeader_ = true;
      mapExpected_ = n;
      return;
    }
    if (f.size() < 2) return Skip(line, "related characters missing");
    std::vector<std::string> group;
    std::string_view chars = f[1];
    for (size_t i = 0; i < chars.size();) {
      if (chars[i] == '(') {
        size_t end = chars.find(')', i);
        // The group is still local at this point, so the whole line is dropped and no partial
        // group is kept.
        if (end == std::string_view::npos) return Skip(line, "unclosed group");
        group.emplace_back(chars.substr(i + 1, end - i - 1));
        i = end + 1;
      } else {
        const size_t start = i;
        NextCodePoint(chars, &i);
        // Parentheses join several characters into one member: "ß(ss)" gives the members "ß" and
        // "ss". A character outside them is a member by itself, cut at code point borders.
        group.emplace_back(chars.substr(start, i - start));
      }
    }
    hints.related.push_back(std::move(group));
    if (mapExpected_ > 0) --mapExpected_;
  }
  // Any other directive (SET and FLAG read before, AM, WORDCHARS, ...) is
  // not needed to expand or check words.
}

void Expander::AffixLine(const Line& line, const std::vector<std::string_view>& f, bool prefix) {
  if (f.size() < 4) return Skip(line, "too few fields");
  const Flag flag = ParseOneFlag(f[1]);
  auto& classes = prefix ? prefixes_ : suffixes_;
  auto it = classes.find(flag);
  // A flag not seen before, or one whose announced rules have all been read, must have a header
  // next; otherwise the line is a rule of the open class.
  if (it == classes.end() || it->second.expected == 0) {
    // A header: PFX flag Y|N count.
    size_t count = 0;
    if ((f[2] != "Y" && f[2] != "N") || !ParseCount(f[3], &count)) {
      return Skip(line, it == classes.end() ? "malformed header" : "more rules than announced");
    }
    if (it != classes.end()) return Skip(line, "second header of one flag");
    AffixClass& c = classes[flag];
    c.prefix = prefix;
    c.cross = f[2] == "Y";
    c.expected = count;
    return;
  }
  AffixClass& c = it->second;
  // Counted before the rule is parsed, so that a malformed rule still uses up its place. Otherwise
  // a later line would be taken for a rule when a header is due.
  --c.expected;
  AffixRule rule;
  rule.cross = c.cross;
  // "0" is the files' way of writing an empty text, here and for the added text below.
  rule.strip = f[2] == "0" ? std::string() : std::string(f[2]);
  std::string_view add = f[3];
  const size_t slash = add.find('/');
  if (slash != std::string_view::npos) {
    // The part after the slash may be an alias number, as in the word list. It is removed from the
    // added text, so that it does not end up in the forms.
    rule.continuation = ParseFlags(add.substr(slash + 1), true);
    add = add.substr(0, slash);
  }
  rule.add = add == "0" ? std::string() : std::string(add);
  // The condition field may be missing; the rule then applies to any word that has its strip text.
  if (!ParseCondition(f.size() >= 5 ? f[4] : std::string_view("."), &rule.condition)) {
    return Skip(line, "malformed condition");
  }
  rule.properties = PropertiesOf(rule.continuation);
  if (prefix) MarkElision(&rule, classes.size());
  c.rules.push_back(std::move(rule));
}

// Recognises prefixes such as strip "h", add "l'h": what follows the apostrophe equals the
// stripped text, so the rule merely puts "l'" before the word. These are kept as the pair of
// tables that Elided combines, which saves storing a second copy of each form. Rules with
// continuation flags are left as ordinary prefixes, because those flags can change what the form
// means.
void Expander::MarkElision(AffixRule* rule, size_t classNumber) {
  if (rule->continuation.size() != 0) return;
  const std::string& add = rule->add;
  size_t apostrophe = add.find('\'');
  size_t after = apostrophe + 1;
  if (apostrophe == std::string::npos) {
    apostrophe = add.find("\xE2\x80\x99");  // U+2019
    after = apostrophe + 3;
  }
  if (apostrophe == std::string::npos || apostrophe == 0) return;
  // What follows the apostrophe is the stripped text again, in any case.
  if (NormaliseWord(add.substr(after)) != NormaliseWord(rule->strip)) return;
  if (NormaliseWord(add.substr(0, after)).empty()) return;
  // Filed with a plain apostrophe even when the file uses U+2019, since Elided looks for the plain
  // one.
  rule->elision = NormaliseWord(add.substr(0, apostrophe)) + "'";
  // The bit ties an elision to the forms it may precede. It comes from the number of classes read
  // so far, modulo the 8 bits of the byte: 3 gives 8.
  rule->elisionBit = static_cast<uint8_t>(1u << (classNumber % 8));
  checks_->elisions_.Add(rule->elision, rule->elisionBit);
}

bool Expander::SuffixApplies(const AffixRule& rule, std::string_view word) {
  if (word.size() < rule.strip.size() ||
      word.compare(word.size() - rule.strip.size(), rule.strip.size(), rule.strip) != 0) {
    return false;
  }
  // The condition is matched from its last element backwards, against the word before anything is
  // stripped. With strip "y" and condition "[^aeiou]y", "carry" passes (y, then r), while "play"
  // fails at a. A word shorter than the condition fails.
  size_t end = word.size();
  for (size_t k = rule.condition.size(); k > 0; --k) {
    if (end == 0) return false;
    if (!rule.condition[k - 1].Matches(PreviousCodePoint(word, &end))) return false;
  }
  return true;
}

bool Expander::PrefixApplies(const AffixRule& rule, std::string_view word) {
  // A word shorter than the strip text compares as different and is turned away here. The
  // condition is then read forwards from the first letter, again with the strip text still in
  // place.
  if (word.compare(0, rule.strip.size(), rule.strip) != 0) return false;
  size_t at = 0;
  for (const ConditionElement& e : rule.condition) {
    if (at >= word.size()) return false;
    if (!e.Matches(NextCodePoint(word, &at))) return false;
  }
  return true;
}

// A form is written when every affix that needs another one has one, and
// circumfixes come as a pair: forbidden forms to the forbidden table, forms
// for compounds only to the compound parts, every other form to the forms.
void Expander::Emit(std::string_view form, uint16_t root, const AffixRule* prefix,
                    const AffixRule* s1, const AffixRule* s2) {
  // An empty form can arise when an affix strips a whole word and adds nothing.
  if (form.empty() || tooLarge_) return;
  // The limit covers the tables as well as the list, because one root may fill them without
  // storing a form. Stopping here keeps a small file with many combining affixes from using up the
  // memory.
  if (formCount_ + checks_->parts_.size() + checks_->forbidden_.size() +
              checks_->elidable_.size() >= kMostForms ||
      Bytes() > kMostBytes) {
    tooLarge_ = true;
    return;
  }
  const AffixRule* affixes[3] = {prefix, s1, s2};
  // The union of the root's and the affixes' properties, so a mark on any one of them holds for
  // the whole form.
  uint16_t all = root;
  int count = 0, needing = 0;
  for (const AffixRule* a : affixes) {
    if (a == nullptr) continue;
    all = static_cast<uint16_t>(all | a->properties);
    ++count;
    needing += (a->properties & kNeedAffix) != 0;
  }
  // A bare root that needs an affix is not written, but any affix satisfies it. An affix that
  // needs another is dropped when it stands alone (1 of 1 needing) and passes beside a plain one
  // (1 of 2).
  if (count == 0 ? (root & kNeedAffix) != 0 : needing == count) return;
  const bool prefixCircumfix = prefix != nullptr && (prefix->properties & kCircumfix);
  const bool suffixCircumfix = (s1 != nullptr && (s1->properties & kCircumfix)) ||
                               (s2 != nullptr && (s2->properties & kCircumfix));
  if (prefixCircumfix != suffixCircumfix) return;
  if (all & kForbidden) {
    // This comes before the other branches, so a forbidden form is neither listed nor made a
    // compound part by this call.
    checks_->forbidden_.Add(Normalised(form), 1);
    return;
  }
  if (!(all & kOnlyInCompound)) {
    StoreForm(form);
    if (all & kKeepCase) {
      // Different spellings can normalise to the same text, so they are collected under one key,
      // each ended by a line break for KeepCaseRefuses.
      std::string& spellings = checks_->keepCase_[Normalised(form)];
      spellings.append(form.data(), form.size());
      spellings += '\n';
      checks_->keepCaseBytes_ += 2 * form.size() + 48;
    }
  }
  if (all & kCompoundForbid) return;
  const bool any = (all & kCompoundFlag) != 0;
  // An affix at a joint between two parts needs the permit flag. A prefix is at a joint unless its
  // part comes first, a suffix unless its part comes last.
  const bool prefixInside = prefix != nullptr && !(prefix->properties & kCompoundPermit);
  const bool suffixInside = (s1 != nullptr && !(s1->properties & kCompoundPermit)) ||
                            (s2 != nullptr && !(s2->properties & kCompoundPermit));
  uint8_t bits = 0;
  // The three bits are worked out separately. A form with the general compound flag and a suffix
  // without permit gets only kLast: its suffix would stand inside the compound in the other two
  // places.
  if ((any || (all & kCompoundBegin)) && !suffixInside) bits |= kFirst;
  if ((any || (all & kCompoundMiddle)) && !prefixInside && !suffixInside) bits |= kMiddle;
  if ((any || (all & kCompoundEnd)) && !prefixInside) bits |= kLast;
  if (bits != 0) checks_->parts_.Add(Normalised(form), bits);
}

// Adds the form unless it is stored already. Forms holding a digit or
// punctuation other than an apostrophe or a hyphen (abbreviations with
// their dots, ordinals) are not words of a list.
void Expander::StoreForm(std::string_view form) {
  for (char c : form) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Setting bit 0x20 maps capitals onto small letters and leaves digits outside a..z. A form
    // turned away here can still become a compound part, because Emit goes on after the call.
    if (u < 0x80 && !((u | 0x20) >= 'a' && (u | 0x20) <= 'z') && u != '\'' && u != '-') return;
  }
  // The forms of one word (and of the lines after it that repeat the same
  // word with other flags) are compared with each other: that is where an
  // expansion repeats itself, and the few forms stay in the cache.
  const uint32_t h = HashBytes(form);
  // Doubles the table before it is more than half full (64 slots when the 33rd form comes) and
  // files the forms again. Their `slot` must be renewed too, since ExpandEntry clears the table
  // through it.
  if ((recent_.size() + 1) * 2 > recentSlots_.size()) {
    recentSlots_.assign(recentSlots_.size() * 2, 0);
    const size_t mask = recentSlots_.size() - 1;
    for (size_t k = 0; k < recent_.size(); ++k) {
      size_t at = recent_[k].hash & mask;
      while (recentSlots_[at] != 0) at = (at + 1) & mask;
      recentSlots_[at] = static_cast<uint32_t>(k + 1);
      recent_[k].slot = static_cast<uint32_t>(at);
    }
  }
  const size_t mask = recentSlots_.size() - 1;
  size_t at = h & mask;
  for (; recentSlots_[at] != 0; at = (at + 1) & mask) {
    const RecentForm& seen = recent_[recentSlots_[at] - 1];
    if (seen.hash != h) continue;
    const char* stored = forms_.data() + seen.offset;
    // The line break after the stored bytes must match as well, or a stored "works" would count as
    // a repeat of "work".
    if (std::memcmp(stored, form.data(), form.size()) == 0 && stored[form.size()] == '\n') return;
  }
  recentSlots_[at] = static_cast<uint32_t>(recent_.size() + 1);
  recent_.push_back(RecentForm{h, static_cast<uint32_t>(forms_.size()), static_cast<uint32_t>(at)});
  forms_.Append(form, '\n');
  ++formCount_;
}

// Every prefix that may stand before `formText` (a root with the suffixes
// s1 and s2, or none): the root's own when the suffixes allow the cross
// product, and those the suffixes carry.
void Expander::Prefixed(std::string_view formText, uint16_t root, const FlagList& rootFlags,
                        const AffixRule* s1, const AffixRule* s2) {
  const bool suffixed = s1 != nullptr;
  // The root's own prefixes may join a suffixed form only if each suffix in it has the
  // cross-product mark; the prefix's class must have it too, which `needCross` checks below.
  const bool crossing = !suffixed || (s1->cross && (s2 == nullptr || s2->cross));
  std::string& made = scratch_[2];
  uint8_t elided = 0;
  auto apply = [&](const FlagList& flags, bool needCross) {
    for (Flag flag : flags) {
      const AffixClass* c = ClassOf(flag, true);
      if (c == nullptr || (needCross && !c->cross)) continue;
      c->ForCandidates(formText, [&](const AffixRule& rule) {
        if (!PrefixApplies(rule, formText)) return;
        if (!fullStrip_ && rule.strip.size() >= formText.size()) return;
        if (rule.elisionBit != 0) {
          // An elision makes no form here. Its bit is collected, and the plain form is entered
          // once below with all the bits found.
          elided |= rule.elisionBit;
          return;
        }
        made.assign(rule.add);
        made.append(formText.substr(rule.strip.size()));
        Emit(made, root, &rule, s1, s2);
      });
    }
  };
  if (crossing) apply(rootFlags, suffixed);
  // Prefixes named by a suffix's own flags belong to that suffix, so they need no cross-product
  // mark.
  if (s1 != nullptr) apply(s1->continuation, false);
  if (s2 != nullptr) apply(s2->continuation, false);
  if (elided != 0) checks_->elidable_.Add(Normalised(formText), elided);
}

void Expander::ExpandEntry(std::string_view word, const FlagList& flags) {
  if (word != recentWord_) {
    // The slots are freed through recent_, so this must come before recent_ is emptied. When the
    // word equals that of the line before, both are kept and repeats across the two lines are
    // found.
    for (const RecentForm& seen : recent_) recentSlots_[seen.slot] = 0;
    recent_.clear();
    recentWord_.assign(word.data(), word.size());
  }
  const uint16_t root = PropertiesOf(flags);
  // The root alone comes first, then with prefixes, then with each suffix and its prefixes. Forms
  // that must not stand alone are sorted out in Emit.
  Emit(word, root, nullptr, nullptr, nullptr);
  Prefixed(word, root, flags, nullptr, nullptr);
  std::string& one = scratch_[0];
  std::string& two = scratch_[1];
  for (Flag flag : flags) {
    const AffixClass* c = ClassOf(flag, false);
    if (c == nullptr) continue;
    c->ForCandidates(word, [&](const AffixRule& r1) {
      if (!SuffixApplies(r1, word)) return;
      if (!fullStrip_ && r1.strip.size() >= word.size()) return;
      // For "hope" and a rule that strips "e" and adds "ing", this gives "hop" and then "hoping".
      one.assign(word.substr(0, word.size() - r1.strip.size()));
      one += r1.add;
      Emit(one, root, nullptr, &r1, nullptr);
      Prefixed(one, root, flags, &r1, nullptr);
      // A suffix that carries further suffixes: one more level.
      for (Flag next : r1.continuation) {
        // Suffixes go two deep at most: of the second one's flags, Prefixed still uses the
        // prefixes, but no third suffix is tried. This also ends rules that name each other.
        const AffixClass* c2 = ClassOf(next, false);
        if (c2 == nullptr) continue;
        const std::string first = one;
        c2->ForCandidates(first, [&](const AffixRule& r2) {
          if (!SuffixApplies(r2, first)) return;
          if (!fullStrip_ && r2.strip.size() >= first.size()) return;
          two.assign(first, 0, first.size() - r2.strip.size());
          two += r2.add;
          Emit(two, root, nullptr, &r1, &r2);
          Prefixed(std::string(two), root, flags, &r1, &r2);
        });
      }
    });
  }
}

ExpandResult Expander::ExpandWords(std::string_view dic, size_t doneBefore, size_t total,
                                   const ExpandProgress& progress) {
  size_t at = 0;
  if (dic.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  bool first = true;
  size_t reported = 0;
  std::string word;
  while (at < dic.size()) {
    size_t end = dic.find('\n', at);
    if (end == std::string_view::npos) end = dic.size();
    std::string_view line = dic.substr(at, end - at);
    at = end + 1;
    // Reported at most once per 4000 bytes read. `doneBefore` is the share of the affix file, so
    // the numbers run on from there; `at` can be one past the end after the last line, hence the
    // min.
    if (progress && at - reported >= 4000) {
      reported = at;
      progress(doneBefore + std::min(at, dic.size()), total);
    }
    // Tested once per line, so a stop takes effect after the word in progress. The caller then
    // leaves the result unfilled.
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return ExpandResult::kStopped;
    if (tooLarge_) return ExpandResult::kTooLarge;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '\t' || line[0] == '#') continue;
    size_t n = 0;
    if (first) {
      first = false;
      // The first line that is not skipped is usually the number of entries and is passed over
      // when its first field is a number. Otherwise it is read as a word.
      if (ParseCount(Fields(line).empty() ? std::string_view() : Fields(line)[0], &n)) continue;
    }
    // The word runs to its first unescaped '/' or to a space or a tab.
    word.clear();
    size_t i = 0;
    for (; i < line.size(); ++i) {
      const char c = line[i];
      // "km\/h/A" gives the word "km/h" and the flags "A": the escaped slash joins the word and
      // the next one ends it.
      if (c == '\\' && i + 1 < line.size() && line[i + 1] == '/') {
        word += '/';
        ++i;
        continue;
      }
      if (c == '/' || c == ' ' || c == '\t') break;
      word += c;
    }
    FlagList flags;
    if (i < line.size() && line[i] == '/') {
      size_t flagEnd = i + 1;
      while (flagEnd < line.size() && line[flagEnd] != ' ' && line[flagEnd] != '\t') ++flagEnd;
      flags = ParseFlags(line.substr(i + 1, flagEnd - i - 1), true);
    }
    if (word.empty()) continue;
    ExpandEntry(word, flags);
  }
  // The limit can be reached by the last word, after the test in the loop has run for the last
  // time.
  return tooLarge_ ? ExpandResult::kTooLarge : ExpandResult::kDone;
}

// ---- Entry points ----

namespace {

// The charset name of a SET line as the system's converters know it:
// Hunspell's microsoft-cp125N and TIS620-2533 have MIME names of their own.
std::string CharsetName(const std::string& set) {
  std::string lower;
  for (char c : set) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The first 12 characters are replaced, so "microsoft-cp1251" becomes "windows-1251". A name
  // that needs no change is returned as written, not in small letters.
  if (lower.compare(0, 12, "microsoft-cp") == 0) return "windows-" + lower.substr(12);
  if (lower.compare(0, 6, "tis620") == 0) return "tis-620";
  return set;
}

}  // namespace

// Looks for the affix file with the same stem, "de.aff" for "de.dic", by trying to open it in
// three spellings of the extension, since file names may be case-sensitive. *aff is set only when
// true is returned.
bool AffixFileBeside(const std::string& dic, std::string* aff) {
  if (dic.size() < 4) return false;
  const std::string ext = dic.substr(dic.size() - 4);
  if (ext != ".dic" && ext != ".DIC" && ext != ".Dic") return false;
  const std::string stem = dic.substr(0, dic.size() - 4);
  for (const char* candidate : {".aff", ".AFF", ".Aff"}) {
    std::FILE* file = platform::OpenFileForReading(stem + candidate);
    if (file == nullptr) continue;
    std::fclose(file);
    *aff = stem + candidate;
    return true;
  }
  return false;
}

// `out` is filled only for kDone; with any other result it stays as the caller passed it, and the
// forms made so far go with the Expander.
ExpandResult Expand(const std::string& aff, const std::string& dic, const ExpandProgress& progress,
                    const ExpandLog& log, const std::atomic<bool>* stop, Expansion* out) {
  try {
    std::string affText, dicText;
    if (!ReadWholeFile(aff, &affText) || !ReadWholeFile(dic, &dicText)) {
      return ExpandResult::kUnreadable;
    }
    Expander expander(aff, log, stop);
    std::string charset;
    expander.PickCharset(affText, &charset);
    if (!charset.empty() && !platform::SameCharset(charset, "utf-8")) {
      const std::string name = CharsetName(charset);
      // Without a converter the texts cannot be read correctly, so the dictionary is given up
      // before any of it is expanded.
      if (!platform::KnownCharset(name)) return ExpandResult::kUnreadable;
      std::string converted;
      if (!platform::ConvertCharset(affText, name, "utf-8", &converted)) {
        return ExpandResult::kUnreadable;
      }
      affText.swap(converted);
      converted.clear();
      if (!platform::ConvertCharset(dicText, name, "utf-8", &converted)) {
        return ExpandResult::kUnreadable;
      }
      dicText.swap(converted);
      // A flag that was one byte above 127 takes two or more bytes after the conversion, so flags
      // must now be read by code point. This has to be set before ReadAffixes, which parses the
      // first flags.
      expander.UseCodePointFlags();
    }
    // Taken after the conversion, because progress is measured in bytes of the converted texts.
    const size_t total = affText.size() + dicText.size();
    expander.ReadAffixes(affText);
    if (progress) progress(affText.size(), total);
    const ExpandResult result = expander.ExpandWords(dicText, affText.size(), total, progress);
    if (result != ExpandResult::kDone) return result;
    expander.Finish(out);
    return ExpandResult::kDone;
  } catch (const std::bad_alloc&) {
    return ExpandResult::kNoMemory;
  } catch (...) {
    return ExpandResult::kNoMemory;
  }
}

}  // namespace hunspell
}  // namespace wordsift
