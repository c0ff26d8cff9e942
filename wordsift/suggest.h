// The suggestion engine: letter similarity, the affine-gap alignment score,
// case matching and the ranked suggestion list, plus the text comparison
// behind strCompare$.
//
// Thread safety: pure functions, callable from any thread. Suggest reads only
// the candidate texts it is given.
#ifndef WORDSIFT_SUGGEST_H_
#define WORDSIFT_SUGGEST_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wordsift {

// An object's suggestion limits and gap scores. The gap scores are the costs
// negated: a start gap cost of 10 is held as -10.
struct SuggestSettings {
  int16_t maxResults = -1;   // most suggestions listed; -1 no limit
  int16_t minRelevance = 0;  // least relevance in percent
  int32_t startGapScore = -10;
  int32_t continueGapScore = -2;
};

// The gap score of a gap cost as set by an application: the cost negated,
// the cost first clamped to +-kLargestGapCost so that no sum of a 16-bit
// cell and a gap score overflows.
constexpr int32_t kLargestGapCost = 0x7FFF0000;
int32_t GapScore(int32_t cost);

// Suggestions and StrCompare align at most this many leading characters of
// each text, so that one comparison costs at most this length squared; texts
// up to this length are compared whole.
constexpr size_t kLongestCompared = 2048;

// Score of a pair of characters from the 26 x 26 table of small letters
// (capitals count as their small letter). Characters outside the table score
// 5 when equal and 0 otherwise. (Texts beyond ASCII are aligned character
// by character: the same character 5, two letters of one base letter 4.)
int LetterSimilarity(char x, char y);

// Alignment score of a and b after folding and the sound replacements
// (dg->g, gg->n, kn->n, ph->f, mb->m, tch->ch). Cells are 16-bit and wrap, as
// the scores have always been; only two rows are kept, so memory grows with
// the shorter side of the comparison, never with the product. Gap scores
// beyond +-kLargestGapCost count as that bound. Time grows with the product
// of the lengths.
int32_t AlignmentScore(std::string_view a, std::string_view b, const SuggestSettings& settings);

// Changes the case of `text` after the pattern of `word` (Helo: hello ->
// Hello; HELO: HELLO; helo: hello).
void MatchCase(std::string* text, std::string_view word);

// The ranked list for `word` drawn from `candidates` (the word's sound-code
// bucket, in stored order): best relevance first, within one relevance the
// candidate stored last first, cut by minRelevance and maxResults, each text
// case-matched to the word. The word and each candidate are scored by their
// first kLongestCompared characters; the listed texts are whole.
// `showable`, when given, tells which stored texts may be listed (those
// the application's code page can show); the others are passed over and
// take no place in the count. A text is listed once: a later candidate
// that case matching makes equal to one listed is passed over too.
using Showable = bool (*)(std::string_view text);
std::vector<std::string> Suggest(std::string_view word, const std::vector<const char*>& candidates,
                                 const SuggestSettings& settings, Showable showable = nullptr);

// The relevance Suggest gives each of `candidates` against `word`, as a
// whole percentage truncated toward zero but not held to 0..100; all 0
// when the word scores 0 against itself.
std::vector<int> Relevances(std::string_view word, const std::vector<const char*>& candidates,
                            const SuggestSettings& settings);

// strCompare$: AlignmentScore(second, first) as a whole percentage of
// AlignmentScore(second, second), truncated toward zero; 0 when the second
// text scores 0 against itself. Each text takes part with its first
// kLongestCompared characters.
int32_t StrCompare(std::string_view first, std::string_view second,
                   const SuggestSettings& settings);

}  // namespace wordsift

#endif  // WORDSIFT_SUGGEST_H_
