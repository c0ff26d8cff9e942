#include "wordsift/suggest.h"

#include <cmath>

#include "wordsift/folds.h"
#include "wordsift/unicode.h"
#include "frame/fault_switch.h"

namespace wordsift {

namespace {

struct SimilarityTable {
  signed char cell[26][26] = {};  // [later letter][earlier letter]
  SimilarityTable() {
    static const char* const kPairs[] = {"bd3", "ch4", "ck4", "ao3", "mn3", "sz3", "cs2", "iy2",
                                         "ae1", "bg1", "dg1", "fh1", "ai1", "ei1", "jk1", "il1",
                                         "eo1", "io1", "fp1", "au1", "eu1", "iu1", "ou1", "uv1",
                                         "uw1", "cx1", "kx1", "sx1", "uy1"};
    for (int i = 0; i < 26; ++i) cell[i][i] = 5;
    cell['q' - 'a']['u' - 'a'] = 2;
    for (const char* p : kPairs)
      cell[p[1] - 'a'][p[0] - 'a'] = static_cast<signed char>(p[2] - '0');
  }
};

const SimilarityTable& Table() {
  static const SimilarityTable table;
  return table;
}

inline char SmallIfCapital(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
inline bool IsSmallLetter(char c) { return c >= 'a' && c <= 'z'; }

// Replaces every `from` (2 or 3 bytes) by `to`, as if searching again from
// the start after every change. Only the end of the text built so far can
// form a new match, so one pass with a re-check of the tail is the same.
void ReplaceAll(std::string* text, const char* from, const char* to) {
  size_t from_length = std::char_traits<char>::length(from);
  if (text->find(from) == std::string::npos) return;
  std::string out;
  out.reserve(text->size());
  for (char c : *text) {
    out.push_back(c);
    while (out.size() >= from_length &&
           out.compare(out.size() - from_length, from_length, from) == 0) {
      out.resize(out.size() - from_length);
      out += to;
    }
  }
  text->swap(out);
}

// Texts beyond ASCII are compared character by character: for the
// comparisons of one list (or one StrCompare) every character beyond ASCII
// gets a byte of its own above 127, so that the byte-wise alignment serves.
// Past 127 distinct characters the rest share one byte that scores nothing.
class Alphabet {
 public:
  char ByteOf(uint32_t cp) {
    for (int k = 0; k < count_; ++k) {
      if (codes_[k] == cp) return static_cast<char>(0x80 + k);
    }
    if (count_ == kOverflow) return static_cast<char>(0x80 + kOverflow);
    codes_[count_] = cp;
    return static_cast<char>(0x80 + count_++);
  }
  // The character of a byte above 127, 0 for the shared one.
  uint32_t CodeOf(unsigned char b) const {
    const int k = b - 0x80;
    return k < count_ ? codes_[k] : 0;
  }

 private:
  static constexpr int kOverflow = 127;
  uint32_t codes_[kOverflow] = {};
  int count_ = 0;
};

// The score of two characters of which one at least lies beyond ASCII: 5
// for the same character, 4 for two letters with the same base letter (a
// and a-umlaut, e-acute and e-grave), else 0.
int WideSimilarity(const Alphabet& alphabet, char x, char y) {
  const unsigned char ux = static_cast<unsigned char>(x), uy = static_cast<unsigned char>(y);
  const uint32_t cx = ux < 0x80 ? ux : alphabet.CodeOf(ux);
  const uint32_t cy = uy < 0x80 ? uy : alphabet.CodeOf(uy);
  if (cx == 0 || cy == 0) return 0;
  if (cx == cy) return 5;
  const char bx = unicode::SingleBaseLetter(cx);
  return bx != 0 && bx == unicode::SingleBaseLetter(cy) ? 4 : 0;
}

int Similarity(const Alphabet* alphabet, char x, char y) {
  if (alphabet != nullptr &&
      (static_cast<unsigned char>(x) >= 0x80 || static_cast<unsigned char>(y) >= 0x80)) {
    return WideSimilarity(*alphabet, x, y);
  }
  return LetterSimilarity(x, y);
}

void Replace(std::string* out);

// Step 1 and 2 of the alignment: fold every byte down, then the sound
// replacements in their fixed order.
void Prepare(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (char c : text) out->push_back(FoldDown(c));
  Replace(out);
}

// The same for a text beyond ASCII: ASCII folded down as ever, every other
// character case-folded and given its byte of `alphabet`.
void PrepareWide(std::string_view text, Alphabet* alphabet, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const uint32_t cp = unicode::Decode(text, &i);
    out->push_back(cp < 0x80 ? FoldDown(static_cast<char>(cp))
                             : alphabet->ByteOf(unicode::FoldCase(cp)));
  }
  Replace(out);
}

void Replace(std::string* out) {
  // Each replacement begins with one of these pairs (tch with tc); without
  // any, none of them changes anything.
  bool pair = false;
  for (size_t i = 1; i < out->size() && !pair; ++i) {
    const char a = (*out)[i - 1], b = (*out)[i];
    pair = (b == 'g' && (a == 'd' || a == 'g')) || (a == 'k' && b == 'n') ||
           (a == 'p' && b == 'h') || (a == 'm' && b == 'b') || (a == 't' && b == 'c');
  }
  if (!pair) return;
  ReplaceAll(out, "dg", "g");
  ReplaceAll(out, "gg", "n");
  ReplaceAll(out, "kn", "n");
  ReplaceAll(out, "ph", "f");
  ReplaceAll(out, "mb", "m");
  ReplaceAll(out, "tch", "ch");
}

// Scores many texts against one prepared word, which runs along the
// columns (the score is symmetric). Letter scores against the word are
// looked up per byte value, filled the first time a byte occurs.
class Scorer {
 public:
  Scorer(const std::string& word, const SuggestSettings& settings,
         const Alphabet* alphabet = nullptr)
      : word_(word),
        alphabet_(alphabet),
        start_(ClampGapScore(settings.startGapScore)),
        continue_(ClampGapScore(settings.continueGapScore)),
        useTable_(word.size() <= kLongestTabledWord),
        similarity_(useTable_ ? 256 * word.size() : word.size()),
        filled_(256, false) {
    for (int r = 0; r < 2; ++r) {
      score_[r].resize(word.size() + 1);
      gap_[r].resize(word.size() + 1);
    }
  }

  // The alignment keeps, per cell, its score (16 bits, wrapping) and the gap
  // score that a step out of it costs: the start gap after a diagonal step,
  // the continue gap after a gap. The best score is the largest of the three
  // moves; the diagonal wins ties, and the tie between the two gap moves does
  // not change what the next gap costs.
  int32_t Score(const std::string& b) {
    const size_t m = word_.size(), n = b.size();
    int32_t* s_prev = score_[0].data();
    int32_t* g_prev = gap_[0].data();
    int32_t* s_cur = score_[1].data();
    int32_t* g_cur = gap_[1].data();
    s_prev[0] = 0, g_prev[0] = start_;
    for (size_t j = 1; j <= m; ++j) {
      s_prev[j] = static_cast<int16_t>(s_prev[j - 1] + g_prev[j - 1]);
      g_prev[j] = continue_;
    }
    size_t i = 1;
    // Two rows at a time where each byte has its own letter row: the two
    // rows' chains of steps from the left then run side by side.
    for (; useTable_ && i + 1 <= n; i += 2) {
      ScoreTwoRows(Similarities(b[i - 1]), Similarities(b[i]), s_prev, g_prev);
    }
    for (; i <= n; ++i) {
      s_cur[0] = static_cast<int16_t>(s_prev[0] + g_prev[0]);
      g_cur[0] = continue_;
      const signed char* letter = Similarities(b[i - 1]);
      // h, the step from the left, is carried from cell to cell.
      int32_t h = s_cur[0] + continue_;
      for (size_t j = 1; j <= m; ++j) {
        const Cell c = Best(h, s_prev[j] + g_prev[j], s_prev[j - 1] + letter[j - 1]);
        s_cur[j] = c.score;
        g_cur[j] = c.gap;
        h = c.score + c.gap;
      }
      std::swap(s_prev, s_cur);
      std::swap(g_prev, g_cur);
    }
    return s_prev[m];
  }

 private:
  // One cell: its 16-bit score and the gap score of a step out of it.
  struct Cell {
    int32_t score, gap;
  };
  // The best of the three moves into a cell: from the left (h), from above
  // (v) and the diagonal (g); the diagonal wins ties, then the step from
  // above.
  Cell Best(int32_t h, int32_t v, int32_t g) const {
    const int32_t gap_best = h > v ? h : v;
    const bool diagonal = g >= gap_best;
    return Cell{static_cast<int16_t>(diagonal ? g : gap_best), diagonal ? start_ : continue_};
  }

  // Rows i and i + 1 with their letter rows a and b, from row i - 1 in
  // (s, g), which then holds row i + 1. Row i lives only in registers.
  void ScoreTwoRows(const signed char* a, const signed char* b, int32_t* s, int32_t* g) const {
    const size_t m = word_.size();
    const int32_t cont = continue_;
    Cell upper{static_cast<int16_t>(s[0] + g[0]), cont};  // row i, column j - 1
    int32_t upper_diagonal = s[0];                        // row i - 1, column j - 1
    Cell lower{static_cast<int16_t>(upper.score + cont), cont};
    s[0] = lower.score, g[0] = cont;
    int32_t h_upper = upper.score + cont, h_lower = lower.score + cont;
    for (size_t j = 1; j <= m; ++j) {
      const int32_t above = s[j];
      const Cell u = Best(h_upper, above + g[j], upper_diagonal + a[j - 1]);
      upper_diagonal = above;
      const Cell l = Best(h_lower, u.score + u.gap, upper.score + b[j - 1]);
      upper = u;
      s[j] = l.score;
      g[j] = l.gap;
      h_upper = u.score + u.gap;
      h_lower = l.score + l.gap;
    }
  }

  const signed char* Similarities(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    signed char* row = similarity_.data() + (useTable_ ? u * word_.size() : 0);
    if (!useTable_ || !filled_[u]) {
      for (size_t j = 0; j < word_.size(); ++j) {
        row[j] = static_cast<signed char>(Similarity(alphabet_, word_[j], c));
      }
      filled_[u] = true;
    }
    return row;
  }

  static int32_t ClampGapScore(int32_t score) {
    return score < -kLargestGapCost ? -kLargestGapCost
                                    : (score > kLargestGapCost ? kLargestGapCost : score);
  }

  // Longer words get one row refilled per byte instead of a table of 256.
  static constexpr size_t kLongestTabledWord = kLongestCompared;

  const std::string& word_;
  const Alphabet* alphabet_;  // for texts beyond ASCII
  const int32_t start_, continue_;
  const bool useTable_;
  std::vector<signed char> similarity_;  // [byte][column], or one row
  std::vector<bool> filled_;
  std::vector<int32_t> score_[2];  // 16-bit values, wrapped
  std::vector<int32_t> gap_[2];
};

// Whether the last text of `out` stands already among out[level..] (the
// texts of one relevance: a few, as a rule).
bool Listed(const std::vector<std::string>& out, size_t level) {
  const std::string& text = out.back();
  for (size_t k = level; k + 1 < out.size(); ++k) {
    if (out[k].size() == text.size() && out[k] == text) return true;
  }
  return false;
}

// The part of a text that suggestions and StrCompare align.
std::string_view Compared(std::string_view text) { return text.substr(0, kLongestCompared); }

// Relevance in percent, truncated toward zero; -1 when outside 0..100.
int Relevance(int32_t score, float reciprocal) {
  double relevance =
      std::trunc(static_cast<double>(score) * static_cast<double>(reciprocal) * 100.0);
  if (relevance < 0.0 || relevance > 100.0) return -1;
  return static_cast<int>(relevance);
}

}  // namespace

int32_t GapScore(int32_t cost) {
  if (cost > kLargestGapCost) return -kLargestGapCost;
  if (cost < -kLargestGapCost) return kLargestGapCost;
  return -cost;
}

int LetterSimilarity(char x, char y) {
  signed char lo = static_cast<signed char>(x), hi = static_cast<signed char>(y);
  if (lo > hi) std::swap(lo, hi);
  char l = SmallIfCapital(static_cast<char>(lo)), h = SmallIfCapital(static_cast<char>(hi));
  if (IsSmallLetter(l) && IsSmallLetter(h)) return Table().cell[h - 'a'][l - 'a'];
  return x == y ? 5 : 0;
}

int32_t AlignmentScore(std::string_view a, std::string_view b, const SuggestSettings& settings) {
  std::string pa, pb;
  Alphabet alphabet;
  const bool wide = !unicode::IsAscii(a) || !unicode::IsAscii(b);
  if (wide) {
    PrepareWide(a, &alphabet, &pa);
    PrepareWide(b, &alphabet, &pb);
  } else {
    Prepare(a, &pa);
    Prepare(b, &pb);
  }
  // The score is symmetric: the shorter text runs along the rows kept.
  if (pa.size() > pb.size()) pa.swap(pb);
  Scorer scorer(pa, settings, wide ? &alphabet : nullptr);
  return scorer.Score(pb);
}

namespace {

// MatchCase for texts beyond ASCII: ASCII characters by FoldUp and FoldDown
// as ever, the others by their capital and small forms.
void MatchCaseWide(std::string* text, std::string_view word) {
  auto is_small = [](uint32_t cp) {
    return cp < 0x80 ? FoldUp(static_cast<char>(cp)) != static_cast<char>(cp) : unicode::IsSmall(cp);
  };
  auto to_small = [](uint32_t cp) {
    return cp < 0x80 ? static_cast<unsigned char>(FoldDown(static_cast<char>(cp)))
                     : unicode::ToLower(cp);
  };
  auto to_capital = [](uint32_t cp) {
    return cp < 0x80 ? static_cast<unsigned char>(FoldUp(static_cast<char>(cp)))
                     : unicode::ToUpper(cp);
  };
  size_t i = 0;
  const bool first_small = !word.empty() && is_small(unicode::Decode(word, &i));
  int unchanged = 0, changed = 0;
  while (i < word.size()) (is_small(unicode::Decode(word, &i)) ? changed : unchanged)++;
  std::string out;
  out.reserve(text->size());
  bool first = true;
  for (size_t k = 0; k < text->size();) {
    const uint32_t cp = unicode::Decode(*text, &k);
    const bool small = first ? first_small : !(unchanged > changed);
    unicode::AppendUtf8(small ? to_small(cp) : to_capital(cp), &out);
    first = false;
  }
  text->swap(out);
}

}  // namespace

void MatchCase(std::string* text, std::string_view word) {
  if (text->empty()) return;
  if (!unicode::IsAscii(*text) || !unicode::IsAscii(word)) {
    MatchCaseWide(text, word);
    return;
  }
  char first = word.empty() ? '\0' : word[0];
  char& t0 = (*text)[0];
  t0 = FoldUp(first) != first ? FoldDown(t0) : FoldUp(t0);
  int unchanged = 0, changed = 0;
  for (size_t i = 1; i < word.size(); ++i) (FoldUp(word[i]) == word[i] ? unchanged : changed)++;
  for (size_t i = 1; i < text->size(); ++i) {
    char& c = (*text)[i];
    c = unchanged > changed ? FoldUp(c) : FoldDown(c);
  }
}

std::vector<std::string> Suggest(std::string_view word, const std::vector<const char*>& candidates,
                                 const SuggestSettings& settings, Showable showable) {
  frame::FaultPoint(frame::kFaultWordCheck);
  std::vector<std::string> out;
  if (candidates.empty()) return out;
  std::string prepared_word, prepared;
  Alphabet alphabet;
  const std::string_view compared_word = Compared(word);
  const bool wide_word = !unicode::IsAscii(compared_word);
  if (wide_word) {
    PrepareWide(compared_word, &alphabet, &prepared_word);
  } else {
    Prepare(compared_word, &prepared_word);
  }
  Scorer scorer(prepared_word, settings, &alphabet);
  int32_t self = scorer.Score(prepared_word);
  if (self == 0) return out;
  const float reciprocal = 1.0f / static_cast<float>(self);
  std::vector<std::vector<const char*>> lists(101);  // one per relevance
  for (const char* candidate : candidates) {
    const std::string_view compared = Compared(candidate);
    if (unicode::IsAscii(compared)) {
      Prepare(compared, &prepared);
    } else {
      PrepareWide(compared, &alphabet, &prepared);
    }
    int relevance = Relevance(scorer.Score(prepared), reciprocal);
    if (relevance >= 0) lists[relevance].push_back(candidate);
  }
  // A text listed once: two stored words that case matching makes one
  // (Advent's and advent's), or a word stored twice, give one suggestion.
  // Both score alike against the word (the alignment does not see case), so
  // a text is looked for among those listed at its own relevance.
  const int lowest = settings.minRelevance < 0 ? 0 : settings.minRelevance;
  for (int relevance = 100; relevance >= lowest; --relevance) {
    const std::vector<const char*>& list = lists[relevance];
    const size_t level = out.size();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {  // stored last comes first
      if (settings.maxResults != -1 && static_cast<int>(out.size()) >= settings.maxResults) {
        return out;
      }
      if (showable != nullptr && !showable(*it)) continue;
      out.emplace_back(*it);
      MatchCase(&out.back(), word);
      if (!Listed(out, level)) continue;
      out.pop_back();
    }
  }
  return out;
}

std::vector<int> Relevances(std::string_view word, const std::vector<const char*>& candidates,
                            const SuggestSettings& settings) {
  std::vector<int> out(candidates.size(), 0);
  std::string prepared_word, prepared;
  Alphabet alphabet;
  const std::string_view compared_word = Compared(word);
  if (unicode::IsAscii(compared_word)) {
    Prepare(compared_word, &prepared_word);
  } else {
    PrepareWide(compared_word, &alphabet, &prepared_word);
  }
  Scorer scorer(prepared_word, settings, &alphabet);
  const int32_t self = scorer.Score(prepared_word);
  if (self == 0) return out;
  const float reciprocal = 1.0f / static_cast<float>(self);
  for (size_t k = 0; k < candidates.size(); ++k) {
    const std::string_view compared = Compared(candidates[k]);
    if (unicode::IsAscii(compared)) {
      Prepare(compared, &prepared);
    } else {
      PrepareWide(compared, &alphabet, &prepared);
    }
    out[k] = static_cast<int>(std::trunc(static_cast<double>(scorer.Score(prepared)) *
                                         static_cast<double>(reciprocal) * 100.0));
  }
  return out;
}

int32_t StrCompare(std::string_view first, std::string_view second,
                   const SuggestSettings& settings) {
  frame::FaultPoint(frame::kFaultWordCheck);
  first = Compared(first), second = Compared(second);
  int32_t c = AlignmentScore(second, first, settings);
  int32_t self = AlignmentScore(second, second, settings);
  if (self == 0) return 0;
  return static_cast<int32_t>(static_cast<double>(c) / static_cast<double>(self) * 100.0);
}

}  // namespace wordsift
