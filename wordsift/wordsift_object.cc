#include "wordsift/wordsift_object.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "wordsift/dictionary.h"
#include "wordsift/system_text.h"

namespace wordsift {

namespace {

// Offsets into the stored settings (host header included).
constexpr size_t kContractionModeAt = 28;
constexpr size_t kHyphenModeAt = 30;
constexpr size_t kMaxResultsAt = 32;
constexpr size_t kMinRelevanceAt = 36;
constexpr size_t kStartGapAt = 40;
constexpr size_t kContinueGapAt = 44;
constexpr size_t kBasesAt = 48;           // 60 slots of 19 bytes
constexpr size_t kContractionsAt = 1188;  // 60 slots of 11 bytes
constexpr size_t kEscapesInQuotesAt = 1848;
constexpr size_t kFlagDoubleWordsAt = 1849;
constexpr size_t kCheckInNeutralAt = 1850;
constexpr size_t kEscapesInNeutralAt = 1851;
constexpr size_t kQuotesInNeutralAt = 1852;
constexpr size_t kCheckKeysAt = 1856;   // 30 key slots of 68 bytes
constexpr size_t kIgnoreKeysAt = 3896;  // 30 key slots of 68 bytes
constexpr size_t kQuotesAt = 5936;      // 5 slots of 9 bytes
constexpr size_t kEscapesAt = 5981;     // 5 slots of 9 bytes
constexpr int kKeySlots = 30;
constexpr size_t kKeySlotSize = 68;
constexpr size_t kKeyEndAt = 31;
constexpr size_t kKeyFlagsAt = 64;
constexpr uint32_t kKeyAllowQuotes = 4;

int32_t ReadInt32(const uint8_t* p) {
  uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return static_cast<int32_t>(v);
}

// A text NUL-terminated within its slot (a full slot ends at the slot).
std::string_view SlotText(const uint8_t* slot, size_t size) {
  const char* text = reinterpret_cast<const char*>(slot);
  const void* nul = std::memchr(text, 0, size);
  return std::string_view(text, nul ? static_cast<const char*>(nul) - text : size);
}

// Calls `take` with each text of a slot list, up to its first empty slot.
template <class Take>
void ForEachSlotText(const uint8_t* slots, int count, size_t size, Take take) {
  for (int i = 0; i < count && slots[i * size] != 0; ++i) take(SlotText(slots + i * size, size));
}

int16_t ClampMaxResults(int32_t value) {
  return static_cast<int16_t>(value == -1 || value > 1 ? value : 1);
}

// How often a reported word's wait looks for a Resume before it sleeps
// (a pause each, some 0.1-0.2 ms in all), giving up the processor every
// kLooksPerYield looks in case the host's thread waits for it.
constexpr int kResumeLooks = 8000;
constexpr int kLooksPerYield = 256;
// How many words a parse reads ahead while a report waits for its Resume.
constexpr size_t kAheadWords = 1024;

std::atomic<uint32_t> nextParseId{0};

uint32_t NewParseId() {
  uint32_t id;
  do {
    id = ++nextParseId;
  } while (id == 0);
  return id;
}

bool AllDigits(std::string_view word) {
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

WordsiftObject::WordsiftObject(const uint8_t* settings, Dictionary* dictionary, EventSink events)
    : dictionary_(dictionary), events_(events) {
  ReadSettings(settings);
}

WordsiftObject::~WordsiftObject() {
  destroying_ = true;
  if (parseThread_.joinable()) {
    parseState_ = kParseStopRequested;
    WakeParseThread();
    parseThread_.join();
  }
  if (dictionary_ != nullptr) dictionary_->WaitForBackgroundLoad(this);
}

void WordsiftObject::ReadSettings(const uint8_t* s) {
  suggestSettings_.startGapScore = GapScore(ReadInt32(s + kStartGapAt));
  suggestSettings_.continueGapScore = GapScore(ReadInt32(s + kContinueGapAt));
  suggestSettings_.maxResults = ClampMaxResults(ReadInt32(s + kMaxResultsAt));
  suggestSettings_.minRelevance = static_cast<int16_t>(std::max(0, ReadInt32(s + kMinRelevanceAt)));
  contractionMode_ = static_cast<int8_t>(s[kContractionModeAt]);
  hyphenMode_ = s[kHyphenModeAt];
  if (dictionary_ != nullptr) {
    std::string room;
    ForEachSlotText(s + kContractionsAt, 60, 11, [&](std::string_view t) {
      dictionary_->AddContraction(SystemToWords(t, &room));
    });
    ForEachSlotText(s + kBasesAt, 60, 19,
                    [&](std::string_view t) { dictionary_->AddBase(SystemToWords(t, &room)); });
  }
  flagDoubleWords_ = s[kFlagDoubleWordsAt] != 0;
  parser_.checkInNeutral = s[kCheckInNeutralAt] != 0;
  parser_.escapesInNeutral = s[kEscapesInNeutralAt] != 0;
  parser_.escapesInQuotes = s[kEscapesInQuotesAt] != 0;
  parser_.quotesInNeutral = s[kQuotesInNeutralAt] != 0;
  ReadKeys(s + kIgnoreKeysAt, &parser_.ignoreKeys);
  ReadKeys(s + kCheckKeysAt, &parser_.checkKeys);
  ForEachSlotText(s + kQuotesAt, 5, 9, [this](std::string_view t) { AddQuote(t); });
  ForEachSlotText(s + kEscapesAt, 5, 9, [this](std::string_view t) { AddEscape(t); });
}

// A key list ends at its first slot whose flags word is 0.
void WordsiftObject::ReadKeys(const uint8_t* slots, std::vector<ParseKey>* keys) {
  for (int i = 0; i < kKeySlots; ++i) {
    const uint8_t* slot = slots + i * kKeySlotSize;
    uint32_t flags = static_cast<uint32_t>(ReadInt32(slot + kKeyFlagsAt));
    if (flags == 0) break;
    ParseKey key;
    key.start = std::string(SlotText(slot, kKeyEndAt));
    key.end = std::string(SlotText(slot + kKeyEndAt, kKeyFlagsAt - kKeyEndAt));
    key.allowQuotes = (flags & kKeyAllowQuotes) != 0;
    key.allowEscapes = true;
    keys->push_back(std::move(key));
  }
}

void WordsiftObject::Raise(int condition, bool post) {
  if (destroying_) return;
  auto raise = post ? events_.post : events_.trigger;
  if (raise != nullptr) raise(events_.context, condition);
}

// ---- Conditions and dictionary actions ----

bool WordsiftObject::IsWordCorrect(std::string_view word) {
  std::string room;
  return dictionary_ != nullptr &&
         dictionary_->IsCorrect(SystemToWords(word, &room), contractionMode_, hyphenMode_);
}

// Only words the system code page can show are suggested.
void WordsiftObject::ListSuggestions(std::string_view word) {
  if (dictionary_ == nullptr) return;
  std::string room;
  for (std::string& text :
       dictionary_->Suggest(SystemToWords(word, &room), suggestSettings_, ShowableInSystem)) {
    suggestion_ = WordsToSystem(text);
    Raise(kConditionOnCorrection, false);
  }
}

void WordsiftObject::LoadWordList(const std::string& path) {
  if (dictionary_ != nullptr) dictionary_->LoadWordList(path);
}

void WordsiftObject::LoadInBackground(const std::string& path) {
  if (dictionary_ == nullptr || dictionary_->BackgroundLoadRunning()) return;
  loadingInBackground_ = true;
  if (!dictionary_->StartBackgroundLoad(path, this, OnLoadProgress, OnLoadFinished)) {
    loadingInBackground_ = false;
  }
}

void WordsiftObject::OnLoadProgress(int percentage, void* object) {
  auto* self = static_cast<WordsiftObject*>(object);
  self->loadingPercentage_ = percentage;
  self->Raise(kConditionLoading, true);
}

void WordsiftObject::OnLoadFinished(void* object) {
  static_cast<WordsiftObject*>(object)->loadingInBackground_ = false;
}

void WordsiftObject::SaveWordList(const std::string& path, int separator) {
  if (dictionary_ != nullptr) dictionary_->SaveWordList(path, separator);
}

void WordsiftObject::SetRelevanceLimits(int32_t minRelevance, int32_t maxResults) {
  suggestSettings_.minRelevance = static_cast<int16_t>(minRelevance > 0 ? minRelevance : 0);
  suggestSettings_.maxResults = ClampMaxResults(maxResults);
}

void WordsiftObject::SetGapCosts(int32_t startCost, int32_t continueCost) {
  suggestSettings_.startGapScore = GapScore(startCost);
  suggestSettings_.continueGapScore = GapScore(continueCost);
}

void WordsiftObject::SetModes(int32_t contractionMode, int32_t hyphenMode) {
  contractionMode_ = static_cast<int8_t>(contractionMode & 0xFF);
  hyphenMode_ = hyphenMode != 0 ? 1 : 0;
}

int32_t WordsiftObject::StrCompare(std::string_view first, std::string_view second) const {
  std::string first_room, second_room;
  return wordsift::StrCompare(SystemToWords(first, &first_room), SystemToWords(second, &second_room),
                              suggestSettings_);
}

// ---- Parse actions (host's thread) ----

void WordsiftObject::AutoParse(std::string_view text) {
  if (parseThreadId_ != 0) {
    platform::ShowMessageBox("Error: AutoParse already running", "Razududovu Object");
    return;
  }
  if (parseThread_.joinable()) parseThread_.join();  // the last parse has ended
  parseText_.assign(text.data(), text.size());
  parseState_ = kParseRunning;
  parseString_ = parseText_;
  correctionOffset_ = 0;
  runningParser_ = parser_;
  runningParser_.onWord = OnParsedWord;
  runningParser_.onCheckStop = nullptr;  // the parser reads the state itself
  runningParser_.stopState = &parseState_;
  runningParser_.stopValue = kParseStopRequested;
  stopSeen_ = false;
  reportWaiting_ = false;
  aheadFirst_ = aheadCount_ = uncheckedCount_ = 0;
  ahead_.resize(kAheadWords);
  parseThreadId_ = NewParseId();
  parseThread_ = std::thread([this] { ParseThreadMain(); });
}

void WordsiftObject::ResumeParse() {
  int16_t state = parseState_.load();
  while (state != kParseStopRequested && !parseState_.compare_exchange_weak(state, kParseRunning)) {
  }
  WakeParseThread();
}

void WordsiftObject::StopParse() {
  if (parseThreadId_ == 0) return;
  parseState_ = kParseStopRequested;
  WakeParseThread();
}

// The state changed before the lock is taken, so a waiter that checks it
// under the lock cannot miss the wake-up.
void WordsiftObject::WakeParseThread() {
  { std::lock_guard<std::mutex> lock(waitMutex_); }
  waitCondition_.notify_all();
}

void WordsiftObject::CorrectLastWord(std::string_view replacement) {
  if (parseThreadId_ == 0) return;
  std::string word = incorrectWord();
  int64_t p = int64_t{incorrectIndex()} + correctionOffset_;
  if (p < 0 || p + static_cast<int64_t>(word.size()) > static_cast<int64_t>(parseString_.size())) {
    return;  // the report no longer lies inside the text
  }
  parseString_.replace(static_cast<size_t>(p), word.size(), replacement.data(), replacement.size());
  correctionOffset_ += static_cast<int32_t>(replacement.size()) - static_cast<int32_t>(word.size());
}

void WordsiftObject::AddKey(bool check, std::string_view start, std::string_view end,
                            bool allowQuotes) {
  if (start.empty() || end.empty()) return;
  ParseKey key{std::string(start), std::string(end), allowQuotes, true};
  (check ? parser_.checkKeys : parser_.ignoreKeys).push_back(std::move(key));
}

void WordsiftObject::SetNeutralSettings(bool checkInNeutral, bool escapesInNeutral,
                                        bool quotesInNeutral, bool escapesInQuotes,
                                        bool flagDoubleWords) {
  parser_.checkInNeutral = checkInNeutral;
  parser_.escapesInNeutral = escapesInNeutral;
  parser_.quotesInNeutral = quotesInNeutral;
  parser_.escapesInQuotes = escapesInQuotes;
  flagDoubleWords_ = flagDoubleWords;
}

std::string WordsiftObject::incorrectWord() const {
  std::lock_guard<std::mutex> lock(reportMutex_);
  return incorrectWord_;
}

int32_t WordsiftObject::incorrectIndex() const {
  std::lock_guard<std::mutex> lock(reportMutex_);
  return incorrectIndex_;
}

int32_t WordsiftObject::incorrectLen() const {
  std::lock_guard<std::mutex> lock(reportMutex_);
  return incorrectLen_;
}

void WordsiftObject::JoinParseThread() {
  if (parseThread_.joinable()) parseThread_.join();
}

// ---- Parse thread ----

// A parse that fails unexpectedly (out of memory) ends as a stopped one.
void WordsiftObject::ParseThreadMain() {
  bool finished = false, failed = false;
  try {
    finished = ParseText(runningParser_, parseText_, this) && TakeWordsLeftAhead();
  } catch (...) {
    failed = true;
  }
  OwnPreviousWord();
  if (failed) {
    WriteLogLine("The parse stopped on an unexpected error\n");
    parseThreadId_ = 0;
    Raise(kConditionParseAborted, true);
    return;
  }
  if (!finished) {  // stopped: condition 8 is posted once
    CheckStop(this);
    return;
  }
  parseText_.clear();
  parseText_.shrink_to_fit();
  parseThreadId_ = 0;
  Raise(kConditionParseDone, true);
}

// The next parse compares its first word with the last one of this parse,
// whose text is about to go: the word gets a copy of its own (the empty
// word when there is no memory for it).
void WordsiftObject::OwnPreviousWord() {
  if (previousWord_.data() == previousCopy_.data()) return;
  try {
    previousCopy_.assign(previousWord_.data(), previousWord_.size());
  } catch (...) {
    previousCopy_.clear();
  }
  previousWord_ = previousCopy_;
}

// After the text's end: the words read ahead of the last report take their
// turn. False when a Stop ends the parse meanwhile (condition 8 posted).
bool WordsiftObject::TakeWordsLeftAhead() {
  while (reportWaiting_ || aheadCount_ != 0) {
    if (reportWaiting_) WaitForResume();
    if (parseState_.load() == kParseStopRequested) break;
    TakeAheadWords();
  }
  return !CheckStop(this);
}

bool WordsiftObject::CheckStop(void* object) {
  auto* self = static_cast<WordsiftObject*>(object);
  if (self->parseState_.load(std::memory_order_relaxed) != kParseStopRequested) return false;
  if (!self->stopSeen_) {
    self->stopSeen_ = true;
    self->parseThreadId_ = 0;
    self->Raise(kConditionParseAborted, true);
  }
  return true;
}

// `word` itself when it lies in the text parsed (which stays as it is while
// the parse runs), else a copy of it in *copy.
std::string_view WordsiftObject::Kept(std::string_view word, std::string* copy) const {
  const uintptr_t at = reinterpret_cast<uintptr_t>(word.data());
  const uintptr_t text = reinterpret_cast<uintptr_t>(parseText_.data());
  if (at >= text && at + word.size() <= text + parseText_.size()) return word;
  copy->assign(word.data(), word.size());
  return *copy;
}

// Every word found is read ahead (ReadAhead) and takes its turn later.
void WordsiftObject::OnParsedWord(std::string_view word, int32_t index, void* object) {
  static_cast<WordsiftObject*>(object)->ReadAhead(word, index);
}

void WordsiftObject::TakeWord(std::string_view word, int32_t index, const AheadWord* ahead) {
  if (ShouldReport(word, ahead)) Report(word, index);
  previousWord_ = Kept(word, &previousCopy_);
}

bool WordsiftObject::ShouldReport(std::string_view word, const AheadWord* ahead) {
  if (word.empty() || AllDigits(word)) return false;
  if (flagDoubleWords_ && word == previousWord_ && word != "that") return true;
  if (dictionary_ == nullptr) return false;
  const int8_t contraction_mode = contractionMode_;
  const uint8_t hyphen_mode = hyphenMode_;
  if (ahead != nullptr && ahead->checked && ahead->contractionMode == contraction_mode &&
      ahead->hyphenMode == hyphen_mode && ahead->changes == TurnChanges()) {
    if (!turnModesSet_) dictionary_->SetModes(contraction_mode, hyphen_mode);
    turnModesSet_ = true;
    return !ahead->correct;
  }
  turnModesSet_ = true;
  std::string room;
  return !dictionary_->IsCorrect(SystemToWords(word, &room), contraction_mode, hyphen_mode);
}

// The dictionary's change count as the words read ahead take their turn.
uint32_t WordsiftObject::TurnChanges() {
  if (!turnChangesRead_) turnChanges_ = dictionary_->Changes();
  turnChangesRead_ = true;
  return turnChanges_;
}

// A word found is kept in the ring of words read ahead; each kCheckBatch
// words are looked up together (their look-ups overlap one another and the
// wait for a Resume), and they take their turn, in order, whenever no
// report waits for its Resume. A full ring waits for the Resume first.
void WordsiftObject::ReadAhead(std::string_view word, int32_t index) {
  while (aheadCount_ == ahead_.size()) {
    if (reportWaiting_) WaitForResume();
    if (parseState_.load() == kParseStopRequested) return;  // the parser stops next
    TakeAheadWords();
  }
  AheadWord& a = ahead_[(aheadFirst_ + aheadCount_) % ahead_.size()];
  a.word = Kept(word, &a.copy);
  a.index = index;
  a.checked = dictionary_ != nullptr && !word.empty() && !AllDigits(word);
  ++aheadCount_;
  if (++uncheckedCount_ < kCheckBatch) return;
  CheckWordsAhead();
  if (!reportWaiting_ || parseState_.load() != kParseWaiting) TakeAheadWords();
}

// Looks up the words read ahead since the last batch, with the object's
// modes as they are now.
void WordsiftObject::CheckWordsAhead() {
  std::string_view words[kCheckBatch];
  AheadWord* of[kCheckBatch];
  size_t count = 0;
  for (size_t k = aheadCount_ - uncheckedCount_; k < aheadCount_; ++k) {
    AheadWord& a = ahead_[(aheadFirst_ + k) % ahead_.size()];
    if (!a.checked) continue;
    words[count] = SystemToWords(a.word, &a.words);
    of[count++] = &a;
  }
  uncheckedCount_ = 0;
  if (count == 0) return;
  const int8_t contraction_mode = contractionMode_;
  const uint8_t hyphen_mode = hyphenMode_;
  bool correct[kCheckBatch];
  uint32_t changes[kCheckBatch];
  dictionary_->CheckAheadAll(words, count, contraction_mode, hyphen_mode, correct, changes);
  for (size_t k = 0; k < count; ++k) {
    of[k]->correct = correct[k];
    of[k]->changes = changes[k];
    of[k]->contractionMode = contraction_mode;
    of[k]->hyphenMode = hyphen_mode;
  }
}

// After the Resume (or a Stop), or while no report waits: the words read
// ahead, in order, up to the next one reported. A Stop drops them, as it
// would have stopped the parse before them.
void WordsiftObject::TakeAheadWords() {
  CheckWordsAhead();
  reportWaiting_ = false;
  turnChangesRead_ = false;
  turnModesSet_ = false;
  while (aheadCount_ != 0 && !reportWaiting_) {
    if (parseState_.load() == kParseStopRequested) {
      aheadCount_ = 0;
      return;
    }
    const AheadWord& a = ahead_[aheadFirst_];
    aheadFirst_ = (aheadFirst_ + 1) % ahead_.size();
    --aheadCount_;
    TakeWord(a.word, a.index, &a);
  }
}

// Posts the report and returns; the parse reads on until it needs the Resume.
void WordsiftObject::Report(std::string_view word, int32_t index) {
  if (parseState_ == kParseStopRequested) return;  // the next stop check ends the parse
  {
    std::lock_guard<std::mutex> lock(reportMutex_);
    incorrectWord_.assign(word.data(), word.size());
    incorrectLen_ = static_cast<int32_t>(word.size());
    incorrectIndex_ = index;
  }
  int16_t running = kParseRunning;
  if (!parseState_.compare_exchange_strong(running, kParseWaiting)) return;  // a stop came in
  reportWaiting_ = true;
  Raise(kConditionIncorrectWord, true);
}

void WordsiftObject::WaitForResume() {
  // An application that only collects words resumes within microseconds:
  // look briefly before sleeping on the condition variable.
  for (int i = 1; i <= kResumeLooks && parseState_.load() == kParseWaiting; ++i) {
    _mm_pause();
    if (i % kLooksPerYield == 0) std::this_thread::yield();
  }
  std::unique_lock<std::mutex> lock(waitMutex_);
  waitCondition_.wait(lock, [this] { return parseState_.load() != kParseWaiting; });
}

}  // namespace wordsift
