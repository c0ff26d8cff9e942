// Wide suggestions: candidates drawn from beyond the misspelling's own
// sound-code bucket, kept when they lie within three edits of it, and ranked
// by how likely a typist is to have made the misspelling from them.
//
// The candidates are the words of these sound-code buckets: the word's own,
// every code one edit away from its three consonant codes (one code changed,
// left out or put in, with the same lead letter), and the code of every
// one-letter edit of the word (a letter left out, doubled... any letter a-z
// put in or put for one, two neighbours swapped), plus the codes of the word
// after each replacement the dictionaries name (REP); the dictionary adds
// the word's one-letter edits that check as correct (CorrectEdits).
//
// A candidate is kept when its base letters (accents dropped, small) are at
// most three edits from the word's (a letter left out, put in, changed, or
// two neighbours swapped). Kept candidates are ranked by a typing distance
// over their case-folded letters, in tenths:
//   a letter the misspelling leaves out        7 (5 when it doubles the one before)
//   a letter the misspelling has in excess     8 (5 when it repeats the one before)
//   two neighbours swapped                     5
//   a vowel for a vowel                        7
//   a letter for its keyboard neighbour        8 (rows from KEY, else qwerty)
//   a letter for another                      10
//   a letter for the same letter with another accent, or for one the
//     dictionaries name as related (MAP)      1
//   the first letter differs                 +4
// and a candidate that one of the replacements makes of the word costs at
// most 3. Ties go to the higher relevance, then to the candidate stored
// last.
//
// Each candidate carries the relevance the standard list gives it (the
// alignment score as a percentage of the word's own), held to 0..100: the
// object's minimum relevance drops those below it, as ever.
//
// Thread safety: pure functions, callable from any thread.
#ifndef WORDSIFT_WIDE_SUGGEST_H_
#define WORDSIFT_WIDE_SUGGEST_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "wordsift/hunspell.h"
#include "wordsift/suggest.h"

namespace wordsift {

// Longest word (in characters) that the wide list serves;
// a longer one gets the standard list.
constexpr size_t kLongestWideWord = 64;

using HintList = std::vector<const hunspell::SuggestionHints*>;

// The sound-code buckets whose words are the candidates for `word`, each
// once, the word's own first.
std::vector<int> WideKeys(std::string_view word, const HintList& hints);

// The one-letter edits of `word` (a letter left out, two neighbours
// swapped, a letter of the dictionaries' TRY put in or put for one) that
// `correct` accepts, each once: the words a dictionary accepts without
// storing them (compounds).
std::vector<std::string> CorrectEdits(std::string_view word, const HintList& hints,
                                      const std::function<bool(std::string_view)>& correct);

// The ranked wide list for `word` drawn from `candidates`, cut by
// minRelevance and maxResults, each text once (texts that differ only in
// case are one), `showable` as for Suggest. A word that begins with a small
// letter gets the texts as stored, any other gets them case-matched.
std::vector<std::string> SuggestWide(std::string_view word,
                                     const std::vector<const char*>& candidates,
                                     const SuggestSettings& settings, const HintList& hints,
                                     Showable showable = nullptr);

}  // namespace wordsift

#endif  // WORDSIFT_WIDE_SUGGEST_H_
