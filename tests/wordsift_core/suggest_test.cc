/*
 * Checks how misspellings are scored and ranked, from the similarity of two letters up to the list
 * a Dictionary suggests. Letter similarities and gap scores add up to an alignment score; divided
 * by a word's score against itself, it becomes the percentage that StrCompare returns and by which
 * Suggest cuts and orders its candidates. Tables pin results small enough to work out by hand. For
 * generated texts, FullMatrixScore and RankedByAlignment work out the same answers by a plainer
 * route, and the two must agree. The generators start from fixed seeds, so a failing round can be
 * repeated.
 */
#include <algorithm>
#include "wordsift/suggest.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "wordsift/dictionary.h"

namespace wordsift {
namespace {

// The gap values are scores, not costs: negative ones penalise a gap. A max_results of -1 sets no
// limit on the list.
SuggestSettings Settings(int16_t max_results, int16_t min_relevance, int32_t start = -10,
                         int32_t cont = -2) {
  SuggestSettings s;
  s.maxResults = max_results;
  s.minRelevance = min_relevance;
  s.startGapScore = start;
  s.continueGapScore = cont;
  return s;
}

TEST(LetterSimilarityTest, Table) {
  struct Case {
    char x, y;
    int score;
  };
  // Argument order matters once capitals are involved: A with E scores 1 but E with a scores 0,
  // and U with q scores 2 where u with q scores 0. Do not assume symmetry when adding rows.
  const Case cases[] = {
      {'a', 'a', 5},
      {'z', 'z', 5},
      {'b', 'd', 3},
      {'d', 'b', 3},
      {'c', 'h', 4},
      {'k', 'c', 4},
      {'a', 'o', 3},
      {'n', 'm', 3},
      {'z', 's', 3},
      {'s', 'c', 2},
      {'y', 'i', 2},
      {'a', 'e', 1},
      {'y', 'u', 1},
      {'a', 'b', 0},
      {'q', 'u', 0},
      {'u', 'q', 0},
      {'A', 'a', 5},
      {'A', 'E', 1},
      {'E', 'a', 0} /* a capital always takes the column */,
      {'B', 'D', 3},
      // Capitals from digits after the fold: 'P' (from 0) against p and the later letters.
      {'P', 'p', 5},
      {'P', 'f', 0},
      {'P', 'z', 0},
      {'U', 'q', 2},
      {'Q', 'u', 0},
      {'U', 'v', 1},
      // Outside the table: 5 when equal, 0 otherwise.
      {'\'', '\'', 5},
      {'-', '-', 5},
      {'\'', '-', 0},
      {'@', '@', 5},
      {'\xe9', '\xe9', 5},
      {'\xe9', 'e', 0},
      {'\'', 'a', 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.score, LetterSimilarity(c.x, c.y)) << c.x << " " << c.y;
  }
}

TEST(AlignmentScoreTest, Examples) {
  struct Case {
    const char* a;
    const char* b;
    int32_t score;
  };
  // helo against hello is four matches less one opened gap, 4 * 5 - 10 = 10. An empty text against
  // abc opens a gap and continues it twice, -10 - 2 - 2 = -14. cat with cot is 5 + 3 + 5 = 13.
  // phone and fone reach 20, the score of four equal letters, because sounds are replaced before
  // aligning.
  const Case cases[] = {
      {"helo", "hello", 10}, {"helo", "helo", 20}, {"hello", "hello", 25}, {"phone", "phone", 20},
      {"phone", "fone", 20}, {"", "", 0},          {"", "abc", -14},       {"HELO", "hello", 10},
      {"dgg", "n", 5},       {"ggg", "ng", 10},    {"ttch", "ch", 10},     {"knumb", "num", 15},
      {"cat", "cot", 13},    {"cat", "cut", 11},
  };
  const SuggestSettings s = Settings(-1, 0);
  for (const Case& c : cases) {
    // Each pair runs in both orders, since the score must not depend on which text comes first.
    EXPECT_EQ(c.score, AlignmentScore(c.a, c.b, s)) << c.a << " / " << c.b;
    EXPECT_EQ(c.score, AlignmentScore(c.b, c.a, s)) << c.b << " / " << c.a;
  }
}

// The alignment exactly as defined: full matrices of 16-bit cells.
int32_t FullMatrixScore(const std::string& a, const std::string& b, const SuggestSettings& s) {
  const size_t m = a.size(), n = b.size();
  // S holds the scores and D the step that reached each cell: 2 for a letter pair, 1 for a gap
  // going down, 0 for a gap going across. Columns follow a, rows follow b.
  std::vector<std::vector<int16_t>> S(n + 1, std::vector<int16_t>(m + 1));
  std::vector<std::vector<int>> D(n + 1, std::vector<int>(m + 1));
  // Only a gap that follows a letter pair pays the start score; one that follows a gap in either
  // direction pays the continue score.
  auto gap = [&](int d) { return d == 2 ? s.startGapScore : s.continueGapScore; };
  // The corner counts as a letter pair, so a gap at the very start of a text is charged as opened:
  // the border runs -10, -12, -14 with the default scores.
  D[0][0] = 2;
  for (size_t j = 1; j <= m; ++j) S[0][j] = int16_t(S[0][j - 1] + gap(D[0][j - 1])), D[0][j] = 0;
  for (size_t i = 1; i <= n; ++i) S[i][0] = int16_t(S[i - 1][0] + gap(D[i - 1][0])), D[i][0] = 1;
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      int h = S[i][j - 1] + gap(D[i][j - 1]);
      int v = S[i - 1][j] + gap(D[i - 1][j]);
      int g = S[i - 1][j - 1] + LetterSimilarity(a[j - 1], b[i - 1]);
      // Ties go to the letter pair first, then down, then across. The order matters beyond this
      // cell, because the step stored in D sets the price of the next gap.
      int best = (h > v && h > g) ? h : (v > g ? v : g);
      D[i][j] = g == best ? 2 : (v == best ? 1 : 0);
      // The three sums are compared as full ints; only the stored score is cut to 16 bits, so
      // wrapping affects later cells and not the choice made here.
      S[i][j] = int16_t(best);
    }
  }
  return S[n][m];
}

TEST(AlignmentScoreTest, TwoRowsGiveTheFullMatrixResultIncludingWrap) {
  uint32_t seed = 12345;
  // A linear congruential generator: unsigned overflow wraps by definition, and the comma
  // expression returns 15 bits of the new seed.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  // The second set makes continuing a gap dearer than opening it. The last two reward gaps, so
  // scores can climb past 32767 and wrap; at 150 and 149 that takes about 220 gaps.
  const SuggestSettings settings[] = {Settings(-1, 0), Settings(-1, 0, -1, -7),
                                      Settings(-1, 0, 150, 149), Settings(-1, 0, -3000, 2000)};
  for (int round = 0; round < 60; ++round) {
    std::string a, b;
    // Fifty rounds use 0 to 11 letters, which includes empty texts; the last ten go up to 399 so
    // that wrapping is reached.
    size_t la = next() % (round < 50 ? 12 : 400), lb = next() % (round < 50 ? 12 : 400);
    for (size_t i = 0; i < la; ++i) a.push_back("abcdeghiknopqrstuy"[next() % 18]);
    for (size_t i = 0; i < lb; ++i) b.push_back("abcdeghiknopqrstuy"[next() % 18]);
    for (const SuggestSettings& s : settings) {
      // Letters of the sound replacements become z, so the public function
      // aligns the texts as given.
      std::string pa = a, pb = b;
      for (auto* t : {&pa, &pb}) {
        for (char& c : *t) {
          if (c == 'g' || c == 'k' || c == 'p' || c == 'm' || c == 't') c = 'z';
        }
      }
      ASSERT_EQ(FullMatrixScore(pa, pb, s), AlignmentScore(pa, pb, s)) << pa << " / " << pb;
      // Swapping the texts only exchanges down and across, which are priced alike, so the one
      // score has to match both matrices.
      ASSERT_EQ(FullMatrixScore(pb, pa, s), AlignmentScore(pa, pb, s)) << pa << " / " << pb;
    }
  }
}

TEST(AlignmentScoreTest, LongTextsWrapAndNeedLittleMemory) {
  const SuggestSettings s = Settings(-1, 0);
  // -10 - 2 * 19999 = -40008 wraps to 25528.
  EXPECT_EQ(25528, AlignmentScore(std::string(20000, 'a'), "", s));
  // Two long texts: memory is two rows, not 2000 x 30000 cells.
  int32_t score = AlignmentScore(std::string(2000, 'a'), std::string(30000, 'b'), s);
  // The exact value is left open here; the test asks for a result within 16 bits.
  EXPECT_GE(score, -32768);
  EXPECT_LE(score, 32767);
}

TEST(MatchCaseTest, Table) {
  struct Case {
    const char* text;
    const char* word;
    const char* result;
  };
  // Three outcomes are possible: all capitals, a leading capital, or all lower case. Mixed case
  // after a leading capital, as in HeLo, gives only the leading capital, and so does the single
  // letter H. A digit in front does not stop 2ELO from counting as all capitals, and an empty word
  // gives a leading capital.
  const Case cases[] = {
      {"hello", "Helo", "Hello"},
      {"hello", "HELO", "HELLO"},
      {"hello", "helo", "hello"},
      {"hello", "HeLo", "Hello"},
      {"Hello", "h", "hello"},
      {"hello", "H", "Hello"},
      {"o'neil", "O'NEIL", "O'NEIL"},
      {"HELLO", "hElo", "hello"},
      {"", "Abc", ""},
      {"abc", "", "Abc"},
      {"hello", "2ELO", "HELLO"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    MatchCase(&text, c.word);
    EXPECT_EQ(c.result, text) << c.text << " after " << c.word;
  }
}

TEST(SuggestTest, RelevanceCutAndOrder) {
  // Against cat, which scores 15 with itself, cot has 13 / 15 = 86.7 percent, cut down to 86, and
  // cit and cet have 11 / 15, cut to 73. As cet is stored after cit, it is listed before it.
  const std::vector<const char*> candidates = {"cit", "cot", "cet", "cat"};
  struct Case {
    int16_t max_results, min_relevance;
    std::vector<std::string> result;
  };
  // cat 100, cot 86, cit and cet 73 (stored last first within a relevance).
  const Case cases[] = {
      {-1, 0, {"cat", "cot", "cet", "cit"}},
      {1, 0, {"cat"}},
      {3, 0, {"cat", "cot", "cet"}},
      {-1, 80, {"cat", "cot"}},
      {-1, 100, {"cat"}},
      {-1, 101, {}},
      {-1, 150, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, Suggest("cat", candidates, Settings(c.max_results, c.min_relevance)))
        << c.max_results << " " << c.min_relevance;
  }
  EXPECT_EQ(std::vector<std::string>({"CAT", "COT"}), Suggest("CAT", candidates, Settings(2, 0)));
  EXPECT_TRUE(Suggest("", candidates, Settings(-1, 0)).empty());
  EXPECT_TRUE(Suggest("cat", {}, Settings(-1, 0)).empty());
}

// The ranked list rebuilt from AlignmentScore of each candidate, by the
// ranking rules: relevance from high to low, stored last first within one,
// each case-matched to the word.
std::vector<std::string> RankedByAlignment(const std::string& word,
                                           const std::vector<std::string>& candidates,
                                           const SuggestSettings& s) {
  // Single precision is deliberate in effect: it decides whether some percentages truncate to one
  // less. The word's score with itself must not be zero, which callers have to rule out.
  const float r = 1.0f / static_cast<float>(AlignmentScore(word, word, s));
  std::vector<std::string> out;
  for (int relevance = 100; relevance >= 0; --relevance) {
    // The decrement sits in the condition, so the unsigned index visits 0 and then stops.
    for (size_t k = candidates.size(); k-- > 0;) {
      double value = AlignmentScore(word, candidates[k], s) * static_cast<double>(r) * 100.0;
      // The cast truncates toward zero, so a value between -1 and 0 still ranks, at relevance 0,
      // while -1 and below are left out.
      if (static_cast<int>(value) != relevance || value <= -1.0) continue;
      std::string text = candidates[k];
      MatchCase(&text, word);
      // A text is listed once.
      if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
  }
  return out;
}

TEST(SuggestTest, RankingFollowsTheAlignmentScores) {
  uint32_t seed = 99;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  const char letters[] = "abcdeghklmnopstuy'-";
  for (int round = 0; round < 200; ++round) {
    std::string word;
    for (size_t i = 0, n = 1 + next() % 9; i < n; ++i) word.push_back(letters[next() % 19]);
    std::vector<std::string> candidates;
    std::vector<const char*> refs;
    for (int k = 0; k < 30; ++k) {
      std::string c = word;
      // The bound is drawn again before each pass, so a candidate gets at most three edits, and
      // some get none and equal the word.
      for (int e = 0; e < static_cast<int>(next() % 4); ++e) {
        size_t at = next() % (c.size() + 1);
        // Position c.size() is valid only for inserting, so erasing needs the extra test; it also
        // covers a candidate that has become empty.
        if (next() % 2 && at < c.size()) {
          c.erase(at, 1);
        } else {
          c.insert(at, 1, letters[next() % 19]);
        }
      }
      candidates.push_back(c);
    }
    // Pointers are taken only once candidates is complete: growing the vector may move its strings
    // and leave earlier c_str() results dangling.
    for (const std::string& c : candidates) refs.push_back(c.c_str());
    SuggestSettings s =
        Settings(-1, 0, -static_cast<int32_t>(next() % 12), -static_cast<int32_t>(next() % 5));
    // RankedByAlignment divides by this score.
    if (AlignmentScore(word, word, s) == 0) continue;
    ASSERT_EQ(RankedByAlignment(word, candidates, s), Suggest(word, refs, s)) << word;
  }
}

TEST(SuggestTest, RankingOfLongWordsFollowsTheAlignmentScores) {
  std::string word;
  // Steps of 7 through 14 characters alternate between two of them, and i / 13 shifts the pair
  // every 13 positions: 0 gives a, 1 gives n, 13 gives o.
  for (int i = 0; i < 700; ++i) word.push_back("abcdeilnorsuy'"[(i * 7 + i / 13) % 14]);
  std::vector<std::string> candidates = {word.substr(1), word + "s", word.substr(0, 350),
                                         "x" + word, word.substr(0, 600) + "eeee"};
  std::vector<const char*> refs;
  for (const std::string& c : candidates) refs.push_back(c.c_str());
  const SuggestSettings s = Settings(-1, 0);
  EXPECT_EQ(RankedByAlignment(word, candidates, s), Suggest(word, refs, s));
}

TEST(SuggestTest, ExactMatchReaches100OnlyForSomeLengths) {
  // The reciprocal is single precision: 5, 10, 11 and 20 letters give 99.
  for (int length = 1; length <= 20; ++length) {
    std::string word(length, 'a');
    // Five letters score 25 with themselves. As a float, 1 / 25 lies slightly below 0.04, so 25 *
    // r * 100 falls just short of 100 and truncates to 99; for three letters 1 / 15 rounds up and
    // 100 is reached.
    bool listed = !Suggest(word, {word.c_str()}, Settings(-1, 100)).empty();
    bool expected = length != 5 && length != 10 && length != 11 && length != 20;
    EXPECT_EQ(expected, listed) << length;
  }
}

TEST(SuggestTest, CandidatesComeFromTheSoundCodeBucket) {
  Dictionary d;
  for (const char* w : {"hello", "phone", "night", "Hallo", "yellow"}) d.AddWord(w);
  struct Case {
    const char* word;
    int16_t min_relevance;
    std::vector<std::string> result;
  };
  // helo against hello is 10 / 20, so it is listed at 50 and gone at 51. hello itself is missing
  // at 100 because five letters reach only 99. xylophone finds nothing even at 0, although phone
  // is stored, since only words of its own sound code are candidates.
  const Case cases[] = {
      {"helo", 0, {"hello", "hallo"}},
      {"helo", 51, {}},
      {"Helo", 50, {"Hello"}},
      {"hello", 100, {}},
      {"hello", 99, {"hello"}},
      {"fone", 100, {"phone"}},
      {"knight", 0, {"night"}},
      {"xylophone", 0, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, d.Suggest(c.word, Settings(-1, c.min_relevance))) << c.word;
  }
}

TEST(StrCompareTest, Percentages) {
  struct Case {
    const char* first;
    const char* second;
    int32_t result;
  };
  // The second text is the measure: 10 / 25 gives 40 for helo with hello, 10 / 20 gives 50 the
  // other way round, and -14 / 15 gives -93. An empty second text scores 0 with itself and yields
  // 0. Unlike in Suggest, hello with itself reaches the full 100.
  const Case cases[] = {
      {"helo", "hello", 40}, {"hello", "helo", 50}, {"hello", "hello", 100}, {"", "abc", -93},
      {"abc", "", 0},        {"", "", 0},           {"Phone", "fone", 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, StrCompare(c.first, c.second, Settings(-1, 0)))
        << c.first << "/" << c.second;
  }
}

TEST(GapScoreTest, CostsAreNegatedWithinTheirBound) {
  struct Case {
    int32_t cost, score;
  };
  // The last row shows why the bound comes before the sign change: INT32_MIN has no positive
  // counterpart in 32 bits.
  const Case cases[] = {
      {10, -10},
      {-5, 5},
      {0, 0},
      {kLargestGapCost, -kLargestGapCost},
      {-kLargestGapCost, kLargestGapCost},
      {INT32_MAX, -kLargestGapCost},
      {INT32_MIN, kLargestGapCost},
  };
  for (const Case& c : cases) EXPECT_EQ(c.score, GapScore(c.cost)) << c.cost;
}

// Gap scores beyond the bound align as the bound does: no sum overflows.
TEST(AlignmentScoreTest, ExtremeGapScoresCountAsTheirBound) {
  const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX};
  for (int32_t start : extremes) {
    for (int32_t cont : extremes) {
      // The extremes all lie beyond the bound, so their sign alone picks the value they should act
      // as.
      auto bound = [](int32_t v) { return v < 0 ? -kLargestGapCost : kLargestGapCost; };
      const SuggestSettings raw = Settings(-1, 0, start, cont);
      const SuggestSettings clamped = Settings(-1, 0, bound(start), bound(cont));
      for (const char* b : {"", "helo", "hxlloo"}) {
        EXPECT_EQ(AlignmentScore("hello", b, clamped), AlignmentScore("hello", b, raw)) << b;
        EXPECT_EQ(StrCompare(b, "hello", clamped), StrCompare(b, "hello", raw)) << b;
      }
      EXPECT_EQ(Suggest("helo", {"hello", "help"}, clamped),
                Suggest("helo", {"hello", "help"}, raw));
    }
  }
}

// Suggestions and strCompare$ align the first kLongestCompared characters of
// each text: up to that length a text is compared whole, beyond it exactly as
// its first kLongestCompared characters.
TEST(StrCompareTest, LongTextsCompareByTheirFirstCharacters) {
  std::string base;
  for (int i = 0; i < 100000; ++i) base.push_back("abcdeilnorsuy'"[(i * 7 + i / 13) % 14]);
  const std::string cut = base.substr(0, kLongestCompared);
  const SuggestSettings s = Settings(-1, 0);
  // Computes the percentage from AlignmentScore directly, with no cut to kLongestCompared, so it
  // can serve as the expected value for texts within that length.
  auto whole = [&](const std::string& first, const std::string& second) {
    return static_cast<int32_t>(static_cast<double>(AlignmentScore(second, first, s)) /
                                AlignmentScore(second, second, s) * 100.0);
  };
  struct Case {
    std::string first, second;
    int32_t result;
  };
  // The rows rely on the size of kLongestCompared: it must be at least 1503 for the text ending in
  // xyz to be compared whole, and at most 5000 for the 5,000-character prefix to be cut to the
  // same text as its partner.
  const Case cases[] = {
      {cut, cut, whole(cut, cut)},
      {cut.substr(1), cut, whole(cut.substr(1), cut)},
      {cut, cut.substr(0, 1500) + "xyz", whole(cut, cut.substr(0, 1500) + "xyz")},
      {base, base, 100},
      {base, cut, 100},
      {cut + "zzzz", base.substr(0, 5000), 100},
      {"abc", base, StrCompare("abc", cut, s)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, StrCompare(c.first, c.second, s))
        << c.first.size() << " / " << c.second.size();
  }
  const std::string shorter = cut.substr(0, 1000);
  const std::vector<const char*> candidates = {cut.c_str(), base.c_str(), "abc", shorter.c_str()};
  // base as the word must behave as its own prefix cut does, also against candidates on both sides
  // of the limit.
  EXPECT_EQ(Suggest(cut, candidates, s), Suggest(base, candidates, s));
}

TEST(SuggestTest, BadInputNeverCrashes) {
  std::string high;
  // Covers the byte values 128 to 255, which are negative where char is signed; used unconverted
  // as a table index they would reach outside the table.
  for (int i = 0; i < 1000; ++i) high.push_back(static_cast<char>(128 + i % 128));
  const std::string huge(5000, 'q');
  std::vector<const char*> candidates = {high.c_str(), huge.c_str(), "", "'", "q"};
  // The results are dropped on purpose: reaching the next line is the check.
  Suggest(high, candidates, Settings(-1, 0));
  Suggest(huge, candidates, Settings(-1, 0));
  StrCompare(huge, high, Settings(-1, 0, 32767, 32767));
  Dictionary d;
  d.AddWord(huge);
  d.AddWord("");
  // The word of 5,000 letters is still suggested for itself, and the empty word added above does
  // not appear beside it.
  EXPECT_EQ(std::vector<std::string>{huge}, d.Suggest(huge, Settings(-1, 0)));
}

}  // namespace
}  // namespace wordsift
