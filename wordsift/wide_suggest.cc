/*
 * Finds replacements for a misspelled word and orders them by how easily one could be mistyped for
 * the other. WideKeys lists the phonetic buckets near the word. SuggestWide takes a list of
 * candidate words, drops those more than three edits away with the cheap EditFilter, ranks the
 * rest with the costlier TypingDistance and applies the limits of the settings. CorrectEdits goes
 * another way: it makes one-character edits itself and asks the caller which of them are words.
 */
#include "wordsift/wide_suggest.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "frame/fault_switch.h"
#include "wordsift/folds.h"
#include "wordsift/unicode.h"

namespace wordsift {

namespace {

constexpr int kMostEdits = 3;
// Typing costs in tenths.
constexpr int kOmitted = 7, kExtra = 8, kDoubled = 5, kSwapped = 5, kVowel = 7, kNeighbour = 8,
              kChanged = 10, kAccent = 1, kFirstLetter = 4, kReplaced = 3;

inline char Small(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The edit filter compares one byte per character: an ASCII letter small,
// a letter beyond ASCII as its single base letter (e-acute as e), any other
// character as a byte of its own above 127.
inline char Symbol(uint32_t cp) {
  if (cp < 0x80) return Small(static_cast<char>(cp));
  const char base = unicode::SingleBaseLetter(unicode::FoldCase(cp));
  // Different letters may share a byte, as U+0436 and U+03B6 both give 0xB6. That can only make a
  // distance smaller, so the filter may keep a word too many but loses none by it.
  return base != 0 ? base : static_cast<char>(0x80 | (cp & 0x7F));
}

std::string Symbols(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) out.push_back(Symbol(unicode::Decode(text, &i)));
  return out;
}

// The word's base letters, small, for the one-letter edits whose sound
// codes are drawn on.
std::string BaseForm(std::string_view text) {
  std::string out = unicode::IsAscii(text) ? std::string(text) : unicode::BaseLetters(text);
  for (char& c : out) c = Small(c);
  return out;
}

// The case-folded code points of a text in NFC.
std::vector<uint32_t> Letters(std::string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  if (unicode::IsAscii(text)) {
    for (char c : text) out.push_back(static_cast<unsigned char>(Small(c)));
    return out;
  }
  const std::string nfc = unicode::Nfc(text);
  for (size_t i = 0; i < nfc.size();) out.push_back(unicode::FoldCase(unicode::Decode(nfc, &i)));
  return out;
}

// The restricted edit distance (left out, put in, changed, neighbours
// swapped) of a pattern of at most as many characters as `Bits` has bits
// against texts, bit-parallel: one column of the distance table per text
// character, as bit vectors of its vertical steps. 32-bit vectors serve
// most words, in the registers of a 32-bit machine.
template <typename Bits>
class EditFilter {
 public:
  // Bit i of eq_[s] says that pattern[i] is s: for noon, n has 1001 and o has 0110. The pattern
  // may not be longer than Bits has bits.
  explicit EditFilter(const std::string& pattern) : m_(pattern.size()) {
    for (size_t i = 0; i < m_; ++i) {
      eq_[static_cast<unsigned char>(pattern[i])] |= Bits{1} << i;
    }
    mask_ = m_ == 8 * sizeof(Bits) ? ~Bits{0} : static_cast<Bits>((Bits{1} << m_) - 1);
  }

  // The distance from the NUL-terminated UTF-8 text (Symbol per
  // character), or more than kMostEdits once it is certain to exceed it.
  int Distance(const char* text) const {
    // n counts bytes, so the text has between n / 4 and n characters, and the difference in length
    // is the least number of edits. For a pattern of 8, a text of 4 bytes is turned away at once.
    const size_t n = std::strlen(text);
    // Each character is one to four bytes.
    if (n + kMostEdits < m_ || (n + 3) / 4 > m_ + kMostEdits) return kMostEdits + 1;
    if (m_ == 0) return static_cast<int>(n);
    const Bits high = Bits{1} << (m_ - 1);
    // The first column of the table is 0, 1, 2 up to m_, so its vertical steps are all +1. pv
    // marks steps of +1, mv those of -1, and score is the last row's value.
    Bits pv = mask_, mv = 0, d0 = 0, previous_eq = 0;
    int score = static_cast<int>(m_);
    const std::string_view view(text, n);
    for (size_t j = 0; j < n;) {
      const unsigned char byte = static_cast<unsigned char>(text[j]);
      char symbol;
      if (byte < 0x80) {
        symbol = Small(static_cast<char>(byte));
        ++j;
      } else {
        symbol = Symbol(unicode::Decode(view, &j));
      }
      const Bits eq = eq_[static_cast<unsigned char>(symbol)];
      // A swap: pattern[i] matches now, pattern[i + 1] matched the character before, and the
      // diagonal was not free there already. With pattern ab and text ba, the a moves from bit 0
      // to bit 1, where previous_eq holds b, and the score ends at 1 instead of 2.
      const Bits swap = (((~d0) & eq) << 1) & previous_eq;
      // d0 marks the rows whose diagonal step costs nothing; the addition carries a match down
      // through a run of +1 steps.
      d0 = ((((eq & pv) + pv) ^ pv) | eq | mv | swap) & mask_;
      Bits ph = mv | ~(d0 | pv);
      Bits mh = pv & d0;
      if (ph & high) {
        ++score;
      } else if (mh & high) {
        --score;
      }
      // The last row can fall by at most one per character left.
      if (score - static_cast<int>(n - j) > kMostEdits) return kMostEdits + 1;
      // The 1 shifted in makes row 0 rise with each text character, so that characters before a
      // match count as edits; without it the pattern could begin anywhere for free.
      ph = ((ph << 1) | 1) & mask_;
      mh = (mh << 1) & mask_;
      pv = (mh | ~(d0 | ph)) & mask_;
      mv = ph & d0;
      previous_eq = eq;
    }
    return score;
  }

 private:
  size_t m_;
  Bits mask_ = 0;
  Bits eq_[256] = {};
};

bool IsVowel(char c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y';
}

// The typing distance of the misspelling `typed` from the word `meant`.
class TypingDistance {
 public:
  explicit TypingDistance(const HintList& hints) {
    for (const hunspell::SuggestionHints* h : hints) {
      for (const std::string& row : h->keyboardRows) rows_.push_back(Letters(row));
      for (const std::vector<std::string>& group : h->related) {
        std::vector<uint32_t> singles;
        for (const std::string& member : group) {
          const std::vector<uint32_t> l = Letters(member);
          if (l.size() == 1) singles.push_back(l[0]);
        }
        for (uint32_t a : singles) {
          for (uint32_t b : singles) {
            if (a != b) related_.insert(uint64_t{a} << 32 | b);
          }
        }
      }
    }
    if (rows_.empty()) {
      for (const char* row : {"qwertyuiop", "asdfghjkl", "zxcvbnm"}) rows_.push_back(Letters(row));
    }
  }

  int Distance(const std::vector<uint32_t>& typed, const std::vector<uint32_t>& meant) {
    const size_t m = typed.size(), n = meant.size();
    const size_t w = n + 1;
    // Cell (i, j) is the cost of having typed the first i letters of typed for the first j of
    // meant. Each call overwrites this member, so one object cannot serve two threads at once.
    table_.assign((m + 1) * w, 0);
    auto at = [&](size_t i, size_t j) -> int& { return table_[i * w + j]; };
    for (size_t j = 1; j <= n; ++j) at(0, j) = at(0, j - 1) + Omitted(meant, j - 1);
    for (size_t i = 1; i <= m; ++i) {
      at(i, 0) = at(i - 1, 0) + Extra(typed, i - 1);
      for (size_t j = 1; j <= n; ++j) {
        int best = at(i - 1, j - 1) + Changed(typed[i - 1], meant[j - 1]);
        best = std::min(best, at(i - 1, j) + Extra(typed, i - 1));
        best = std::min(best, at(i, j - 1) + Omitted(meant, j - 1));
        // For teh and the, cell (3, 3) is cell (1, 1) plus 5, so 5 in all. Two equal letters are
        // excluded, as they match without a swap.
        if (i > 1 && j > 1 && typed[i - 1] == meant[j - 2] && typed[i - 2] == meant[j - 1] &&
            typed[i - 1] != typed[i - 2]) {
          best = std::min(best, at(i - 2, j - 2) + kSwapped);
        }
        at(i, j) = best;
      }
    }
    int d = at(m, n);
    // Compared by base letter, so a missing accent on the first letter does not count. Without
    // hints, kat for cat costs 10 + 4 = 14.
    if (m > 0 && n > 0 && Base(typed[0]) != Base(meant[0])) d += kFirstLetter;
    return d;
  }

 private:
  static uint32_t Base(uint32_t cp) {
    if (cp < 0x80) return cp;
    const char b = unicode::SingleBaseLetter(cp);
    return b != 0 ? static_cast<uint32_t>(b) : cp;
  }
  static int Omitted(const std::vector<uint32_t>& meant, size_t j) {
    return j > 0 && meant[j] == meant[j - 1] ? kDoubled : kOmitted;
  }
  static int Extra(const std::vector<uint32_t>& typed, size_t i) {
    // Looks to both sides, so whichever copy of a doubled letter is taken as the extra one gets
    // the lower cost.
    return (i > 0 && typed[i] == typed[i - 1]) || (i + 1 < typed.size() && typed[i] == typed[i + 1])
               ? kDoubled
               : kExtra;
  }
  int Changed(uint32_t a, uint32_t b) const {
    if (a == b) return 0;
    const uint32_t ba = Base(a), bb = Base(b);
    if (ba == bb || related_.count(uint64_t{a} << 32 | b) != 0) return kAccent;
    // Tested before Neighbours, so u for i, both vowels and next to each other on the default
    // rows, costs 7 and not 8. The range check comes first because IsVowel takes a char.
    if (ba < 0x80 && bb < 0x80 && IsVowel(static_cast<char>(ba)) && IsVowel(static_cast<char>(bb))) {
      return kVowel;
    }
    return Neighbours(a, b) ? kNeighbour : kChanged;
  }
  bool Neighbours(uint32_t a, uint32_t b) const {
    for (const std::vector<uint32_t>& row : rows_) {
      for (size_t k = 0; k + 1 < row.size(); ++k) {
        if ((row[k] == a && row[k + 1] == b) || (row[k] == b && row[k + 1] == a)) return true;
      }
    }
    return false;
  }

  std::vector<std::vector<uint32_t>> rows_;
  std::unordered_set<uint64_t> related_;
  std::vector<int> table_;
};

// The word after each replacement the hints name, at each place its text
// stands (one at a time); anchors ^ and $ bind a replacement to the
// word's start or end.
std::vector<std::string> Replaced(const std::string& word, const HintList& hints) {
  std::vector<std::string> out;
  for (const hunspell::SuggestionHints* h : hints) {
    for (const auto& rule : h->replacements) {
      std::string from = rule.first;
      const bool at_start = !from.empty() && from.front() == '^';
      if (at_start) from.erase(0, 1);
      const bool at_end = !from.empty() && from.back() == '$';
      if (at_end) from.pop_back();
      if (from.empty()) continue;
      // Moving on by one finds overlapping places too: a rule from aa to b turns aaa into ba and
      // ab.
      for (size_t at = word.find(from); at != std::string::npos; at = word.find(from, at + 1)) {
        if ((at_start && at != 0) || (at_end && at + from.size() != word.size())) continue;
        out.push_back(word.substr(0, at) + rule.second + word.substr(at + from.size()));
      }
    }
  }
  return out;
}

// The word's NFC text, small where it is ASCII.
std::string Folded(std::string_view word) {
  std::string out = unicode::IsAscii(word) ? std::string(word) : unicode::Nfc(word);
  for (char& c : out) c = Small(c);
  return out;
}

}  // namespace

std::vector<int> WideKeys(std::string_view word, const HintList& hints) {
  std::vector<int> keys;
  std::bitset<kPhoneticBuckets> seen;
  auto add = [&](int key) {
    if (key < 0 || key >= kPhoneticBuckets || seen[static_cast<size_t>(key)]) return;
    seen[static_cast<size_t>(key)] = true;
    keys.push_back(key);
  };
  const int own = PhoneticKey(word);
  add(own);
  // Codes one edit away, with the same lead.
  const int codes = PhoneticCodes(word);
  // A key is 32 * codes + lead, and codes holds three base-8 digits, the first one lowest: 83
  // gives 3, 2, 1. key_of is the reverse.
  const int lead = own - 32 * codes;
  int c[3] = {codes % 8, codes / 8 % 8, codes / 64 % 8};
  auto key_of = [&](int a, int b, int d) { return (a + 8 * b + 64 * d) * 32 + lead; };
  for (int k = 0; k < 3; ++k) {
    for (int v = 0; v < 8; ++v) {
      int changed[3] = {c[0], c[1], c[2]};
      changed[k] = v;
      add(key_of(changed[0], changed[1], changed[2]));
      int put[4] = {c[0], c[1], c[2], 0};
      // Puts v in before place k and lets the last code fall off: 3, 2, 1 with 5 at place 1
      // becomes 3, 5, 2.
      for (int q = 3; q > k; --q) put[q] = put[q - 1];
      put[k] = v;
      add(key_of(put[0], put[1], put[2]));
    }
    int left[3] = {c[0], c[1], c[2]};
    for (int q = k; q < 2; ++q) left[q] = left[q + 1];
    left[2] = 0;
    add(key_of(left[0], left[1], left[2]));
  }
  // Every one-letter edit of the word's base letters.
  const std::string base = BaseForm(word.substr(0, kKeyLength));
  std::string edit;
  // i runs to base.size() inclusive so that a letter is also put in at the end. A base of 5
  // letters makes 5 + 4 + 156 + 130 = 295 edits, which add reduces to their different keys.
  for (size_t i = 0; i <= base.size(); ++i) {
    if (i < base.size()) {
      edit = base;
      edit.erase(i, 1);
      add(PhoneticKey(edit));
      if (i + 1 < base.size()) {
        edit = base;
        std::swap(edit[i], edit[i + 1]);
        add(PhoneticKey(edit));
      }
    }
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      edit = base;
      edit.insert(i, 1, letter);
      add(PhoneticKey(edit));
      if (i < base.size()) {
        edit = base;
        edit[i] = letter;
        add(PhoneticKey(edit));
      }
    }
  }
  for (const std::string& replaced : Replaced(Folded(word), hints)) add(PhoneticKey(replaced));
  return keys;
}

// The result is in the order the edits were made, by position, not by likeness. Without try
// characters in the hints, only deletions and swaps are offered.
std::vector<std::string> CorrectEdits(std::string_view word, const HintList& hints,
                                      const std::function<bool(std::string_view)>& correct) {
  std::vector<std::string> out;
  std::vector<uint32_t> letters;
  for (size_t i = 0; i < word.size();) letters.push_back(unicode::Decode(word, &i));
  if (letters.empty() || letters.size() > kLongestWideWord) return out;
  std::vector<uint32_t> tries;
  for (const hunspell::SuggestionHints* h : hints) {
    for (size_t i = 0; i < h->tryCharacters.size();) {
      const uint32_t cp = unicode::Decode(h->tryCharacters, &i);
      if (std::find(tries.begin(), tries.end(), cp) == tries.end()) tries.push_back(cp);
    }
  }
  std::unordered_set<std::string> seen;
  std::vector<uint32_t> edit;
  auto offer = [&]() {
    std::string text;
    for (uint32_t cp : edit) unicode::AppendUtf8(cp, &text);
    // One edit adds at most four bytes, so the limit matters when malformed bytes of the word,
    // decoded to U+FFFD, take three bytes each. insert comes before correct so that a text made
    // twice, as ab from aab, is asked about once.
    if (text.size() <= word.size() + 8 && seen.insert(text).second && correct(text)) {
      out.push_back(std::move(text));
    }
  };
  const size_t n = letters.size();
  for (size_t i = 0; i <= n; ++i) {
    if (i < n) {
      edit = letters;
      edit.erase(edit.begin() + static_cast<std::ptrdiff_t>(i));
      offer();
      if (i + 1 < n && letters[i] != letters[i + 1]) {
        edit = letters;
        std::swap(edit[i], edit[i + 1]);
        offer();
      }
    }
    for (uint32_t cp : tries) {
      edit = letters;
      edit.insert(edit.begin() + static_cast<std::ptrdiff_t>(i), cp);
      offer();
      if (i < n && letters[i] != cp) {
        edit = letters;
        edit[i] = cp;
        offer();
      }
    }
  }
  return out;
}

std::vector<std::string> SuggestWide(std::string_view word,
                                     const std::vector<const char*>& candidates,
                                     const SuggestSettings& settings, const HintList& hints,
                                     Showable showable) {
  frame::FaultPoint(frame::kFaultWordCheck);
  std::vector<std::string> out;
  // The filter: within three edits of the word's base letters.
  const std::string symbols = Symbols(word);
  if (symbols.size() > kLongestWideWord) return Suggest(word, candidates, settings, showable);
  std::vector<const char*> kept;
  // Words above 32 characters need the 64-bit vectors, so kLongestWideWord may not exceed 64.
  if (symbols.size() <= 32) {
    const EditFilter<uint32_t> filter(symbols);
    for (const char* candidate : candidates) {
      if (filter.Distance(candidate) <= kMostEdits) kept.push_back(candidate);
    }
  } else {
    const EditFilter<uint64_t> filter(symbols);
    for (const char* candidate : candidates) {
      if (filter.Distance(candidate) <= kMostEdits) kept.push_back(candidate);
    }
  }
  if (kept.empty()) return out;
  // The ranking.
  const std::vector<int> relevance = Relevances(word, kept, settings);
  TypingDistance typing(hints);
  const std::vector<uint32_t> typed = Letters(word);
  std::vector<std::vector<uint32_t>> replaced;
  for (const std::string& r : Replaced(Folded(word), hints)) replaced.push_back(Letters(r));
  struct Ranked {
    int distance, relevance;
    size_t index;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(kept.size());
  for (size_t k = 0; k < kept.size(); ++k) {
    const std::vector<uint32_t> meant = Letters(kept[k]);
    int distance = typing.Distance(typed, meant);
    // A rule from f to ph makes phone out of fone, so with the default rows its distance drops
    // from 21 to 3. A distance of 3 or less stays.
    if (distance > kReplaced && std::find(replaced.begin(), replaced.end(), meant) != replaced.end()) {
      distance = kReplaced;
    }
    ranked.push_back({distance, std::min(100, std::max(0, relevance[k])), k});
  }
  // The index settles the remaining ties, the later candidate first, so the order is fixed
  // although std::sort is not stable.
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.relevance != b.relevance) return a.relevance > b.relevance;
    return a.index > b.index;
  });
  // A misspelling that begins with a small letter takes each word as it is
  // stored (German nouns keep their capital); any other is case-matched.
  size_t first_at = 0;
  // typed is folded, so for house its first letter equals the word's own, while House has h
  // against H and is case-matched. The empty test must come first, as Decode needs a byte to read.
  const bool as_stored =
      !word.empty() && !typed.empty() && typed[0] == unicode::Decode(word, &first_at);
  std::unordered_set<std::string> listed;  // case-folded
  for (const Ranked& r : ranked) {
    if (settings.maxResults != -1 && static_cast<int>(out.size()) >= settings.maxResults) break;
    // Skips rather than ends, since the list is sorted by distance first and a more relevant word
    // may follow.
    if (r.relevance < settings.minRelevance) continue;
    // Asked before the word is entered in listed, so a word that may not be shown does not keep
    // out another with the same folded form.
    if (showable != nullptr && !showable(kept[r.index])) continue;
    std::string text(kept[r.index]);
    if (!as_stored) MatchCase(&text, word);
    std::string key;
    for (uint32_t cp : Letters(text)) unicode::AppendUtf8(cp, &key);
    if (!listed.insert(key).second) continue;
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace wordsift
