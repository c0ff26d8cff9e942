// Dictionary: the one word store that every wordsift object of the process
// shares. It holds the known words twice (an exact-match WordStore for
// checking and 16384 sound-code buckets for suggestions), the ignore list,
// the contraction endings and bases, the contraction and hyphen modes of the
// last check, and the background word-list loader.
//
// Thread safety: every public member may be called from any thread (host,
// background loader, parse threads); one internal lock serialises them, but
// for a check with an object's modes (IsCorrect with modes, CheckAhead) of a
// word up to 64 bytes while the ignore list and the contraction endings are
// empty: that check reads the word store without the lock (its blocks never
// move; every value it reads is atomic) and falls back to the locked check
// when a removal or a change of those sets began or ran meanwhile. Words
// appended meanwhile are seen or not, as if the check ran just before or
// after. A check with modes then makes them the dictionary's modes. A load
// takes the lock per small batch of words (a first load, which checks none
// of them, per chunk of about 2 MB), so checks run between batches.
// Callbacks (progress, finished) are called on the loader thread without
// the lock held.
#ifndef WORDSIFT_DICTIONARY_H_
#define WORDSIFT_DICTIONARY_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wordsift/folds.h"
#include "wordsift/list_format.h"
#include "wordsift/suggest.h"
#include "wordsift/word_store.h"

namespace wordsift {

namespace hunspell {
class CheckSet;
}

// Progress of a background load: percentage 0..100 for the object that
// started it. Called on the loader thread.
using ProgressCallback = void (*)(int percentage, void* object);
// Called on the loader thread once the load has ended (file read or not),
// before the dictionary's background-load flag clears.
using LoadFinishedCallback = void (*)(void* object);

// Where the spell checker writes its one-line failure notes (a word list
// that could not get the memory it needs, a parse stopped by a failure).
// Null, the default, writes nothing. Process-wide; any thread.
using LogWriter = void (*)(const char* line);
void SetLogWriter(LogWriter writer);
// Writes `line` (ending in a line break) with the log writer.
void WriteLogLine(const char* line);

// A lock for the dictionary's short steps, cheaper than std::mutex when it
// is free: one atomic exchange takes it and a plain release store gives it
// back. A waiter spins briefly, then yields its time slice until the holder
// is done, so a holder must never wait for anything while holding it.
// Thread safety: any thread; not recursive.
class CheckLock {
 public:
  void lock() {
    if (locked_.exchange(true, std::memory_order_acquire)) LockSlow();
  }
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  void LockSlow();
  std::atomic<bool> locked_{false};
};

class Dictionary {
 public:
  Dictionary();
  // Stops a running background load at its next batch and joins it first.
  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // ---- Word checking ----
  // IsCorrect with the modes the dictionary holds (those of the last check).
  bool IsCorrect(std::string_view word);
  // Copies an object's modes into the dictionary and checks, as one step.
  bool IsCorrect(std::string_view word, int8_t contractionMode, uint8_t hyphenMode);
  // A check made ahead of its turn (a parse reading on while its last
  // report waits): IsCorrect with these modes, leaving the modes the
  // dictionary holds as they were. *changes is Changes() as of the check,
  // so the answer stands for as long as Changes() returns the same value.
  bool CheckAhead(std::string_view word, int8_t contractionMode, uint8_t hyphenMode,
                  uint32_t* changes);
  // CheckAhead for each of `count` words with the same modes, their look-ups
  // begun together so that their waits on memory overlap: correct[k] and
  // changes[k] are what CheckAhead gives for words[k].
  void CheckAheadAll(const std::string_view* words, size_t count, int8_t contractionMode,
                     uint8_t hyphenMode, bool* correct, uint32_t* changes);
  // A count of every change that can alter a check's answer (words, sets,
  // loads); wraps.
  uint32_t Changes();
  // For a normalised w, with the modes the dictionary holds.
  bool IsContraction(std::string_view w);
  void SetModes(int8_t contractionMode, uint8_t hyphenMode);
  int8_t contractionMode();
  uint8_t hyphenMode();

  // ---- Words ----
  // Stores a raw copy of the word unless IsCorrect already accepts it.
  void AddWord(std::string_view word);
  // Removes the first stored reference equal to the normalised word (first 48
  // characters) from each of the two tables.
  void RemoveWord(std::string_view word);

  // ---- Sets (texts are normalised first; byte-exact membership) ----
  void IgnoreWord(std::string_view word);
  void UnignoreWord(std::string_view word);
  void AddBase(std::string_view base);
  void RemoveBase(std::string_view base);
  void AddContraction(std::string_view ending);
  void RemoveContraction(std::string_view ending);
  bool IsIgnored(std::string_view word);  // normalises first

  // ---- Word-list files ----
  // Loads a list on the calling thread, no progress. Does nothing while a
  // background load runs. Returns 1 when the file was read, 0 otherwise.
  // A list that cannot get the memory it needs counts as a file that cannot
  // be read: one line goes to the log writer, none of its words stay stored
  // (its buffer does, until the dictionary ends) and the first load is still
  // pending if it was.
  int LoadWordList(const std::string& path);
  // Starts a background load unless one runs. Returns false (and does
  // nothing) while one runs. `progress` and `finished` may be null. The
  // caller sets its loading flag before the call (the load may finish
  // before the call returns) and clears it when the call returns false,
  // which it also does when no thread can be started. A load that fails for
  // memory reports no 100 and still calls `finished`.
  bool StartBackgroundLoad(const std::string& path, void* object, ProgressCallback progress,
                           LoadFinishedCallback finished);
  bool BackgroundLoadRunning() const { return backgroundLoadRunning_.load(); }
  // When the running (or finished, unjoined) background load was started for
  // `object`: waits for it to end. After the call no callback for `object`
  // runs. Call from DestroyRunObject. Others' loads are left alone.
  void WaitForBackgroundLoad(void* object);
  // Writes every stored word in bucket order, each followed by NUL
  // (separator 0) or CR LF (any other value), in the charset the lists
  // beyond ASCII were read in (the system code page before any; UTF-8 when
  // they differ or a word does not fit), after a line
  // `#!wordsift charset=NAME` when a list read began with a #!wordsift line. The file is replaced only
  // when the whole list was written; false (the old file kept) when it
  // cannot be created or a write failed.
  bool SaveWordList(const std::string& path, int separator);

  // The check-time data of the Hunspell dictionaries loaded (their
  // suggestion hints among them), or null when none was; it lives as long
  // as the dictionary. Any thread.
  const hunspell::CheckSet* HunspellChecks() const {
    return affixChecks_.load(std::memory_order_acquire);
  }

  // ---- Suggestions ----
  // Suggest over the bucket of PhoneticKey(word). Empty when the bucket is.
  // `showable` as for wordsift::Suggest. In the wide mode, SuggestWide over
  // the buckets of WideKeys(word), with the Hunspell dictionaries' hints.
  std::vector<std::string> Suggest(std::string_view word, const SuggestSettings& settings,
                                   Showable showable = nullptr);
  // The wide mode: on once a list whose first line says `suggest=wide`
  // or a Hunspell dictionary is read, off again after a list saying
  // `suggest=standard`; off in a new dictionary.
  bool WideSuggestions() const { return wideSuggestions_.load(std::memory_order_relaxed); }

  // ---- Inspection (tests, tools) ----
  // Every stored word in save order.
  std::vector<std::string> StoredWords();
  std::vector<std::string> PhoneticBucket(int key);
  size_t WordCount();
  bool FirstLoadPending();

 private:
  // A word of a list file being loaded, measured ahead of its append.
  struct ListedWord {
    const char* text;
    uint32_t start, end;  // byte offsets of the word in the file
    WordStore::Placement placement;
    uint32_t phonetic;  // PhoneticKey, when the load computes it
  };

  // Marks a change made under the lock for the checks that take none: at its
  // end the change count moves on; a change that such a check could misread
  // (kMayMisread) also makes the misreadable count odd while it runs.
  enum ChangeKind { kAddsOnly, kMayMisread };
  class ChangeScope {
   public:
    ChangeScope(Dictionary* dictionary, ChangeKind kind);
    ~ChangeScope();
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

   private:
    Dictionary* dictionary_;
    ChangeKind kind_;
  };
  static constexpr size_t kShortWord = 64;

  // The modes one check applies, read once: a check without the lock may
  // change the held modes while a locked check runs.
  struct Modes {
    int8_t contraction;
    uint8_t hyphen;
  };
  // A word of at most kShortWord bytes, normalised on the stack, with the
  // first positions of an apostrophe and a hyphen in it (npos for none).
  // Its probe is made in the same pass.
  // A word beyond ASCII whose normalised form is longer does not fit (fits
  // false; nothing else is set).
  struct ShortWord {
    char text[kShortWord];
    size_t size, apostrophe, hyphen;
    WordStore::Probe probe;  // WordStore::ProbeOf(view())
    bool fits = true;
    explicit ShortWord(std::string_view word);
    std::string_view view() const { return std::string_view(text, size); }

   private:
    void NormaliseBeyondAscii(std::string_view word);
  };
  bool CheckWithoutLock(std::string_view word, Modes modes, bool* correct, uint32_t* changes);
  bool CheckShortWithoutLock(const ShortWord& word, Modes modes, bool* correct, uint32_t* changes);
  bool CheckAheadLocked(std::string_view word, Modes modes, uint32_t* changes);
  void HoldModes(Modes modes);
  Modes HeldModes() const;
  bool IsCorrectLocked(std::string_view word, Modes modes);
  bool IsCorrectNormalLocked(std::string_view w, Modes modes);
  bool IsCorrectNormal(std::string_view full, size_t apostrophe, size_t hyphen, Modes modes,
                       bool withSets, const WordStore::Probe* probe = nullptr);
  bool IsContractionLocked(std::string_view w, Modes modes);
  bool IsContractionAt(std::string_view w, size_t apostrophe, Modes modes);
  bool InSet(const std::set<std::string, std::less<>>& set, std::string_view text) const;
  void AddWordLocked(std::string_view word);
  void AppendReference(const char* text, size_t length);
  void AddPhonetic(const char* text, int key);
  void FlushPhonetic();
  void AddListedWords(const ListedWord* words, size_t count);
  void AddFirstLoadWords(const std::vector<std::vector<ListedWord>>& parts);
  void ReserveForListedWords(const std::vector<std::vector<ListedWord>>& parts, bool phonetic);
  static std::vector<ListedWord> CutWords(char* buffer, size_t n, size_t begin, size_t end,
                                          bool phonetic, bool beyondAscii);
  static std::vector<std::vector<ListedWord>> CutWordsInParts(char* buffer, size_t n, size_t begin,
                                                              size_t end, bool phonetic,
                                                              bool beyondAscii);
  int ReadWordList(const std::string& path, void* object, ProgressCallback progress);
  // A NAME.dic with its NAME.aff: expanded, then its forms added as a list's
  // words and its checks joined to the dictionary's.
  int ReadHunspell(const std::string& dic, const std::string& aff, void* object,
                   ProgressCallback progress);
  // The Hunspell checks' word after the others accepted it: false for a
  // form that keeps its case written in another.
  bool KeepsItsCase(std::string_view word, bool correct) const;
  // `begin`: the first byte of the words; `beyondAscii`: the buffer is
  // UTF-8 holding letters beyond ASCII.
  void AddFileWords(char* buffer, size_t n, size_t begin, bool beyondAscii, void* object,
                    ProgressCallback progress);
  // Notes the charset and the first line of a list read, for the save.
  void NoteListRead(const ListEncoding& encoding);
  std::string SaveCharset();
  void RemoveFileWords(const char* buffer, size_t n);
  void JoinLoader();

  CheckLock mutex_;
  WordStore wordStore_;
  std::vector<std::vector<const char*>> phoneticBuckets_;
  // Texts stored but not yet in their sound-code buckets, in the order
  // stored: a first load leaves its words here (it need not compute their
  // sound codes), and they join the buckets when a suggestion, a removal or
  // an inspection first reads the buckets. Words stored while any wait here
  // wait behind them, so every bucket keeps the order of storing.
  std::vector<const char*> phoneticPending_;
  std::set<std::string, std::less<>> ignoreSet_;
  std::set<std::string, std::less<>> contractionSet_;
  std::set<std::string, std::less<>> baseSet_;
  bool firstLoadPending_ = true;
  // The charset of the lists read beyond ASCII (empty before the first;
  // "utf-8" once two differ), and whether a list began with a #!wordsift
  // line: a save writes in that charset, with such a line when one was read.
  std::string listCharset_;
  bool listDirective_ = false;
  // Read by checks that take no lock; written under it.
  std::atomic<uint32_t> changes_{0};
  std::atomic<uint32_t> misreadable_{0};  // odd while a kMayMisread change runs
  std::atomic<bool> wideSuggestions_{false};
  std::atomic<bool> noSets_{true};        // ignore list and contraction endings empty
  std::atomic<int8_t> contractionMode_{0};
  std::atomic<uint8_t> hyphenMode_{0};
  ProgressCallback progressCallback_ = nullptr;
  // The Hunspell dictionaries' checks: read without the lock, replaced
  // whole under it; every one made stays until the dictionary ends.
  std::atomic<const hunspell::CheckSet*> affixChecks_{nullptr};
  std::vector<std::unique_ptr<const hunspell::CheckSet>> affixCheckSets_;

  // Background loader: at most one at a time.
  std::mutex loaderMutex_;  // guards loaderThread_ and loaderObject_
  std::thread loaderThread_;
  void* loaderObject_ = nullptr;
  std::atomic<bool> backgroundLoadRunning_{false};
  std::atomic<bool> stopLoad_{false};
  std::atomic<bool> suppressCallbacks_{false};
};

// ---- The process-wide dictionary (called on the host's thread) ----
// StartApp: creates the dictionary when no user holds one, counts the call
// and returns the new count.
int32_t DictionaryStartApp();
// EndApp: uncounts a call; destroys the dictionary (joining a background
// load first) when the count reaches 0. Returns the new count (0 then).
int32_t DictionaryEndApp();
// The current dictionary, or null before the first StartApp / after the
// last EndApp.
Dictionary* SharedDictionary();
int32_t DictionaryUsers();

}  // namespace wordsift

#endif  // WORDSIFT_DICTIONARY_H_
