// Hunspell dictionaries: a NAME.dic word file with its NAME.aff affix file
// beside it. The affix file is read (SET, FLAG, AF, AM, PFX, SFX, the
// special flags and the compound directives), every word of the .dic is
// expanded into its UTF-8 word forms, and what a check needs beyond the
// forms themselves is kept in Checks: forbidden forms, forms that keep their
// case, and the parts compounds are made of. TRY, KEY, REP and MAP are kept
// for the suggestion engine.
//
// Thread safety: Expand runs on one thread; a Checks object never changes
// once made, so any thread may read it.
#ifndef WORDSIFT_HUNSPELL_H_
#define WORDSIFT_HUNSPELL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wordsift {
namespace hunspell {

// An expansion past either bound fails the load.
constexpr size_t kMostForms = 4000000;
constexpr size_t kMostBytes = 160u << 20;

// A set of normalised texts, each with a few bits, in one arena: open
// addressing over offsets, so a million texts cost about their bytes and
// twelve more each.
class TextTable {
 public:
  // ORs `bits` into the text's bits (adds it with them when absent).
  void Add(std::string_view text, uint8_t bits);
  // The text's bits, 0 when absent.
  uint8_t Find(std::string_view text) const;
  size_t size() const { return count_; }
  size_t Bytes() const { return arena_.capacity() + slots_.capacity() * sizeof(Slot); }

 private:
  struct Slot {
    uint32_t offset;  // of the text in arena_, its length before it
    uint32_t hash;    // 0: empty slot
  };
  static uint32_t Hash(std::string_view text);
  void Grow();
  std::string_view TextAt(uint32_t offset) const;

  std::string arena_;  // per text: 2-byte length, the bytes, 1 byte of bits
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// What the suggestion engine may use of a dictionary's affix file.
struct SuggestionHints {
  std::string tryCharacters;                              // TRY
  std::vector<std::string> keyboardRows;                  // KEY, split at '|'
  std::vector<std::pair<std::string, std::string>> replacements;  // REP (from, to)
  std::vector<std::vector<std::string>> related;          // MAP groups
};

// The bits of a compound part: where in a compound the form may stand.
enum CompoundBits : uint8_t { kFirst = 1, kMiddle = 2, kLast = 4 };

// The check-time data of one loaded Hunspell dictionary. Keys are texts as
// NormaliseWord gives them.
class Checks {
 public:
  // A form signed with FORBIDDENWORD: refused, whatever else holds it.
  bool Forbidden(std::string_view w) const { return forbidden_.size() != 0 && forbidden_.Find(w); }
  // w splits into two or more compound parts (COMPOUNDMIN characters or
  // more each, at most COMPOUNDWORDMAX parts), the first able to begin a
  // compound, the last to end one and any between to stand inside one.
  bool Compound(std::string_view w) const;
  // A word accepted otherwise whose form keeps its case (KEEPCASE) but
  // is written here in another case. `raw` as the caller gave it.
  bool KeepCaseRefuses(std::string_view raw) const;
  // w is a form that takes an elision prefix (l', qu', ...) written after
  // one: such prefixes are checked here rather than expanded, since they
  // would multiply the forms of a whole language.
  bool Elided(std::string_view w) const;
  bool HasCompounds() const { return parts_.size() != 0; }
  bool HasKeepCase() const { return !keepCase_.empty(); }
  const SuggestionHints& hints() const { return hints_; }
  size_t Bytes() const;

 private:
  friend class Expander;
  bool SplitFrom(std::string_view w, size_t at, size_t parts, std::vector<uint8_t>* failed) const;

  TextTable forbidden_;
  TextTable parts_;
  TextTable elisions_;  // normalised prefix texts, up to their apostrophe
  TextTable elidable_;  // forms that take them, with the same bits
  // Normalised form -> its spellings, each followed by '\n'.
  std::unordered_map<std::string, std::string> keepCase_;
  size_t keepCaseBytes_ = 0;
  size_t compoundMin_ = 3;
  size_t compoundMax_ = 0;  // 0: no limit
  SuggestionHints hints_;
};

// The checks of every Hunspell dictionary loaded into one word store, as one
// value: a later load makes a new one that holds the earlier ones too.
class CheckSet {
 public:
  CheckSet() = default;
  CheckSet(const CheckSet* earlier, std::shared_ptr<const Checks> added);
  bool Forbidden(std::string_view w) const;
  // Compound or Elided in one of the dictionaries.
  bool Composed(std::string_view w) const;
  bool KeepCaseRefuses(std::string_view raw) const;
  bool HasKeepCase() const { return keepCase_; }
  const std::vector<std::shared_ptr<const Checks>>& dictionaries() const { return all_; }

 private:
  std::vector<std::shared_ptr<const Checks>> all_;
  bool keepCase_ = false;
};

// The word forms of a dictionary: UTF-8 texts, each followed by '\n', in a
// buffer its taker owns.
struct Expansion {
  std::unique_ptr<char[]> forms;
  size_t size = 0;   // bytes of forms used
  size_t count = 0;  // forms
  std::shared_ptr<Checks> checks;
};

enum class ExpandResult {
  kDone,
  kUnreadable,  // a file cannot be opened or read, or its SET is unknown
  kTooLarge,    // past kMostForms or kMostBytes
  kStopped,     // *stop was set
  kNoMemory,
};

// Progress of an expansion: bytes of the two files dealt with so far, of
// `total`.
using ExpandProgress = std::function<void(size_t done, size_t total)>;
// One line for the debug log (a malformed line of the affix file).
using ExpandLog = std::function<void(const std::string& line)>;

// The affix file beside a word file named *.dic (any letter case of the
// extension), when one can be opened: its path in *aff.
bool AffixFileBeside(const std::string& dic, std::string* aff);

// Reads both files and expands the word file. Never throws.
ExpandResult Expand(const std::string& aff, const std::string& dic, const ExpandProgress& progress,
                    const ExpandLog& log, const std::atomic<bool>* stop, Expansion* out);

}  // namespace hunspell
}  // namespace wordsift

#endif  // WORDSIFT_HUNSPELL_H_
