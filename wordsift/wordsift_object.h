// WordsiftObject: the state of one wordsift object: its suggestion limits,
// its parse settings, the texts its expressions return, and its parse
// thread. The words themselves live in the shared Dictionary.
//
// A parse runs on a thread of its own ("AutoParse"): every word the
// TextParser finds is checked; an incorrect one is stored (IncorrectWord,
// IncorrectIndex, IncorrectLen), condition 6 is posted and the parse waits
// until Resume or Stop changes the parse state. The parse reads on ahead of
// the words' turns (1,024 words at most) and looks the words up sixteen at
// a time, so that their look-ups overlap one another and the wait for a
// Resume; whenever no report waits, the words take their turn in order,
// each keeping the answer of its early check only when the dictionary and
// the object's modes are as they were then (otherwise it is checked again).
// What the application does before its Resume therefore applies to every
// word after the report, as if the parse had waited. When it has read far
// enough ahead it waits on a condition variable.
// A stop unwinds out of the parse: nothing more is parsed, condition 8 is
// posted and the parse no longer counts as running. A parse run to its end
// posts condition 7.
//
// The parse thread works on a copy of the parse settings taken when the
// parse starts; changes made by actions meanwhile apply to the next parse.
//
// Thread safety: every public member is called on the host's thread. The
// object's own parse thread and the dictionary's loader thread call back
// into it; the members they share are atomics or guarded by a lock.
// Destroying the object stops its parse thread and waits for it, and waits
// for a background load it started; no event is raised for it afterwards.
#ifndef WORDSIFT_WORDSIFT_OBJECT_H_
#define WORDSIFT_WORDSIFT_OBJECT_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wordsift/suggest.h"
#include "wordsift/text_parser.h"

namespace wordsift {

class Dictionary;

// The conditions an object raises.
enum WordsiftCondition : int {
  kConditionOnCorrection = 3,
  kConditionLoading = 4,
  kConditionIncorrectWord = 6,
  kConditionParseDone = 7,
  kConditionParseAborted = 8,
};

// Values of the 16-bit parse state.
enum ParseState : int16_t { kParseRunning = 0, kParseWaiting = 1, kParseStopRequested = -1 };

// How an object raises its conditions: `trigger` runs the events at once on
// the calling (host's) thread, `post` queues them from any thread.
struct EventSink {
  void* context = nullptr;
  void (*trigger)(void* context, int condition) = nullptr;
  void (*post)(void* context, int condition) = nullptr;
};

// Size of the stored settings, the host's 28-byte header included.
constexpr size_t kWordsiftSettingsSize = 6028;

class WordsiftObject {
 public:
  // Fills the object from the stored settings and adds the stored bases and
  // contractions to `dictionary`. REQUIRES: `settings` holds
  // kWordsiftSettingsSize bytes; `dictionary` outlives the object (null is
  // tolerated: word routines then do nothing).
  WordsiftObject(const uint8_t* settings, Dictionary* dictionary, EventSink events);
  ~WordsiftObject();
  WordsiftObject(const WordsiftObject&) = delete;
  WordsiftObject& operator=(const WordsiftObject&) = delete;

  // ---- Conditions ----
  bool IsWordCorrect(std::string_view word);  // with this object's modes
  bool ParseInProgress() const { return parseThreadId_.load() != 0; }
  bool LoadingInBackground() const { return loadingInBackground_.load(); }

  // ---- Dictionary actions ----
  void ListSuggestions(std::string_view word);  // condition 3 per suggestion
  void LoadWordList(const std::string& path);
  void LoadInBackground(const std::string& path);  // condition 4 as it goes
  void SaveWordList(const std::string& path, int separator);
  void SetRelevanceLimits(int32_t minRelevance, int32_t maxResults);
  void SetGapCosts(int32_t startCost, int32_t continueCost);
  void SetModes(int32_t contractionMode, int32_t hyphenMode);

  // ---- Parse actions ----
  void AutoParse(std::string_view text);
  void ResumeParse();
  void StopParse();
  void CorrectLastWord(std::string_view replacement);
  void AddKey(bool check, std::string_view start, std::string_view end, bool allowQuotes);
  void AddEscape(std::string_view text) { parser_.escapes.emplace_back(text); }
  void AddQuote(std::string_view text) { parser_.quotes.emplace_back(text); }
  void SetNeutralSettings(bool checkInNeutral, bool escapesInNeutral, bool quotesInNeutral,
                          bool escapesInQuotes, bool flagDoubleWords);
  void ResetParseSettings() { parser_.ResetLists(); }

  // ---- Expressions ----
  int8_t contractionMode() const { return contractionMode_.load(); }
  uint8_t hyphenMode() const { return hyphenMode_.load(); }
  const SuggestSettings& suggestSettings() const { return suggestSettings_; }
  int32_t StrCompare(std::string_view first, std::string_view second) const;
  const std::string& suggestion() const { return suggestion_; }
  int32_t loadingPercentage() const { return loadingPercentage_.load(); }
  std::string incorrectWord() const;
  int32_t incorrectIndex() const;
  int32_t incorrectLen() const;
  const std::string& parseString() const { return parseString_; }

  // ---- Inspection (tests) ----
  const TextParser& parser() const { return parser_; }
  bool flagDoubleWords() const { return flagDoubleWords_.load(); }
  int16_t parseState() const { return parseState_.load(); }
  // Waits until the parse thread (if any) has ended. Tests only: it blocks
  // for as long as the parse waits for a Resume.
  void JoinParseThread();

 private:
  void ReadSettings(const uint8_t* settings);
  void ReadKeys(const uint8_t* slots, std::vector<ParseKey>* keys);
  void Raise(int condition, bool post);

  // Parse thread.
  // A word read ahead while a report waits, with its check's answer.
  struct AheadWord {
    std::string_view word;  // in the text parsed, or in `copy`
    std::string copy;
    std::string words;  // the dictionary's form of the word, when it differs
    int32_t index = 0;
    bool checked = false;  // false: no dictionary look-up applies
    bool correct = false;
    int8_t contractionMode = 0;
    uint8_t hyphenMode = 0;
    uint32_t changes = 0;  // the dictionary's change count of the answer
  };
  void ParseThreadMain();
  bool TakeWordsLeftAhead();
  static void OnParsedWord(std::string_view word, int32_t index, void* object);
  static bool CheckStop(void* object);
  void TakeWord(std::string_view word, int32_t index, const AheadWord* ahead);
  bool ShouldReport(std::string_view word, const AheadWord* ahead);
  uint32_t TurnChanges();
  std::string_view Kept(std::string_view word, std::string* copy) const;
  void OwnPreviousWord();
  void ReadAhead(std::string_view word, int32_t index);
  void CheckWordsAhead();
  void TakeAheadWords();
  void Report(std::string_view word, int32_t index);
  void WaitForResume();
  void WakeParseThread();

  // Loader callbacks (loader thread).
  static void OnLoadProgress(int percentage, void* object);
  static void OnLoadFinished(void* object);

  Dictionary* dictionary_;
  EventSink events_;
  std::atomic<bool> destroying_{false};

  std::atomic<int8_t> contractionMode_{0};
  std::atomic<uint8_t> hyphenMode_{0};
  SuggestSettings suggestSettings_;
  TextParser parser_;
  std::string suggestion_;
  std::atomic<int32_t> loadingPercentage_{0};
  std::atomic<bool> loadingInBackground_{false};
  std::atomic<uint32_t> parseThreadId_{0};
  std::string parseText_;  // read by the parse thread while it runs
  std::atomic<bool> flagDoubleWords_{false};

  mutable std::mutex reportMutex_;  // guards the three incorrect-word fields
  std::string incorrectWord_;
  int32_t incorrectIndex_ = 0;
  int32_t incorrectLen_ = 0;

  std::atomic<int16_t> parseState_{kParseRunning};
  std::mutex waitMutex_;  // pairs with waitCondition_
  std::condition_variable waitCondition_;
  std::string parseString_;       // host's thread
  int32_t correctionOffset_ = 0;  // host's thread
  std::string_view previousWord_;  // parse thread: in the text or in previousCopy_
  std::string previousCopy_;

  TextParser runningParser_;  // the parse thread's copy of the settings
  bool stopSeen_ = false;     // parse thread: condition 8 already posted
  // Parse thread: a report posted and not yet taken up after its Resume;
  // the words read ahead meanwhile (a ring); the change count and mode
  // copy of the turn that takes them.
  bool reportWaiting_ = false;
  std::vector<AheadWord> ahead_;  // sized at AutoParse
  size_t aheadFirst_ = 0, aheadCount_ = 0;
  size_t uncheckedCount_ = 0;  // the last words of the ring, not looked up yet
  static constexpr size_t kCheckBatch = 16;
  bool turnChangesRead_ = false, turnModesSet_ = false;
  uint32_t turnChanges_ = 0;
  std::thread parseThread_;
};

}  // namespace wordsift

#endif  // WORDSIFT_WORDSIFT_OBJECT_H_
