#include "wordsift/dictionary.h"
#include "frame/fault_switch.h"

namespace wordsift {

namespace {

constexpr int kSpinsBeforeYield = 64;

}  // namespace

void CheckLock::LockSlow() {
  for (;;) {
    for (int k = 0; k < kSpinsBeforeYield; ++k) {
      if (!locked_.load(std::memory_order_relaxed) &&
          !locked_.exchange(true, std::memory_order_acquire)) {
        return;
      }
#if defined(__i386__) || defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    }
    std::this_thread::yield();
  }
}

// Buckets grow as words arrive; a list load reserves each one's room first.
Dictionary::Dictionary() : phoneticBuckets_(kPhoneticBuckets) {}

Dictionary::~Dictionary() {
  stopLoad_ = true;
  suppressCallbacks_ = true;
  std::lock_guard<std::mutex> guard(loaderMutex_);
  JoinLoader();
}

// ---- Word checking ----

bool Dictionary::IsCorrect(std::string_view word) {
  std::lock_guard<CheckLock> guard(mutex_);
  return IsCorrectLocked(word);
}

bool Dictionary::IsCorrect(std::string_view word, int8_t contractionMode, uint8_t hyphenMode) {
  std::lock_guard<CheckLock> guard(mutex_);
  contractionMode_ = contractionMode;
  hyphenMode_ = hyphenMode;
  return IsCorrectLocked(word);
}

bool Dictionary::CheckAhead(std::string_view word, int8_t contractionMode, uint8_t hyphenMode,
                            uint32_t* changes) {
  std::lock_guard<CheckLock> guard(mutex_);
  const int8_t held_contraction = contractionMode_;
  const uint8_t held_hyphen = hyphenMode_;
  contractionMode_ = contractionMode;
  hyphenMode_ = hyphenMode;
  const bool correct = IsCorrectLocked(word);
  contractionMode_ = held_contraction;
  hyphenMode_ = held_hyphen;
  *changes = changes_;
  return correct;
}

uint32_t Dictionary::Changes() {
  std::lock_guard<CheckLock> guard(mutex_);
  return changes_;
}

bool Dictionary::IsContraction(std::string_view w) {
  std::lock_guard<CheckLock> guard(mutex_);
  return IsContractionLocked(NormaliseWord(w));
}

void Dictionary::SetModes(int8_t contractionMode, uint8_t hyphenMode) {
  std::lock_guard<CheckLock> guard(mutex_);
  contractionMode_ = contractionMode;
  hyphenMode_ = hyphenMode;
}

int8_t Dictionary::contractionMode() {
  std::lock_guard<CheckLock> guard(mutex_);
  return contractionMode_;
}

uint8_t Dictionary::hyphenMode() {
  std::lock_guard<CheckLock> guard(mutex_);
  return hyphenMode_;
}

bool Dictionary::IsCorrectLocked(std::string_view word) {
  // Words of ordinary length are normalised on the stack.
  // The first apostrophe and hyphen are noted on the way.
  char small[64];
  if (word.size() <= sizeof small) {
    const size_t npos = std::string_view::npos;
    size_t n = 0, apostrophe = npos, hyphen = npos;
    for (char c : word) {
      char k = NormalByte(c);
      if (k == 0) continue;
      if (k == '\'' && apostrophe == npos) apostrophe = n;
      if (k == '-' && hyphen == npos) hyphen = n;
      small[n++] = k;
    }
    return IsCorrectNormalLocked(std::string_view(small, n), apostrophe, hyphen);
  }
  return IsCorrectNormalLocked(NormaliseWord(word));
}

bool Dictionary::IsCorrectNormalLocked(std::string_view full) {
  return IsCorrectNormalLocked(full, full.find('\''), full.find('-'));
}

// The ignore list, contractions, the hyphen split, trailing s's, then the
// store. The part after a hyphen and the s rule are walked in loops over one
// view rather than by recursion, and the apostrophe and hyphen positions are
// found once, so a huge word costs time in proportion to its length and
// cannot exhaust the stack.
// `apostrophe` and `hyphen` are the first positions of each in full (npos).
bool Dictionary::IsCorrectNormalLocked(std::string_view full, size_t apostrophe, size_t hyphen) {
  const size_t npos = std::string_view::npos;
  size_t begin = 0, end = full.size();
  if (hyphenMode_ == 0) hyphen = npos;
  for (;;) {
    if (apostrophe != npos && apostrophe < begin) apostrophe = full.find('\'', begin);
    if (hyphen != npos && hyphen < begin) hyphen = full.find('-', begin);
    std::string_view w = full.substr(begin, end - begin);
    size_t at = apostrophe == npos ? npos : apostrophe - begin;
    if (InSet(ignoreSet_, w) || IsContractionAt(w, at)) return true;
    if (hyphen != npos) {
      // Both halves must be correct; nothing further is tried for w.
      if (!IsCorrectNormalLocked(full.substr(begin, hyphen - begin))) return false;
      begin = hyphen + 1;
      continue;
    }
    // correct(w) = w stored, or w ends in s and correct(w without it).
    if (wordStore_.ContainsNormalised(w)) return true;
    if (w.empty() || w.back() != 's') return false;
    --end;
    if (apostrophe != npos && apostrophe >= end) apostrophe = npos;
  }
}

bool Dictionary::IsContractionLocked(std::string_view w) {
  return IsContractionAt(w, w.find('\''));
}

// `i` is the position of the first apostrophe in w, or npos.
bool Dictionary::IsContractionAt(std::string_view w, size_t i) {
  if (contractionMode_ == 0 || contractionSet_.empty()) return false;
  if (i == std::string_view::npos) return false;
  // A leading apostrophe ('tis) has no character before it: only the first
  // split exists.
  const bool second = i >= 1;
  std::string_view b1 = w.substr(0, i), e1 = w.substr(i);
  std::string_view b2 = second ? w.substr(0, i - 1) : std::string_view();
  std::string_view e2 = second ? w.substr(i - 1) : std::string_view();
  const bool ending1 = InSet(contractionSet_, e1);
  const bool ending2 = second && InSet(contractionSet_, e2);
  if (ending1 && InSet(baseSet_, b1)) return true;
  if (ending2 && InSet(baseSet_, b2)) return true;
  if (contractionMode_ != 2) return false;
  return (ending1 && IsCorrectNormalLocked(b1)) || (ending2 && IsCorrectNormalLocked(b2));
}

bool Dictionary::InSet(const std::set<std::string, std::less<>>& set, std::string_view text) const {
  return !set.empty() && set.find(text) != set.end();
}

// ---- Words ----

void Dictionary::AppendReference(const char* text, size_t length) {
  frame::FaultPoint(frame::kFaultWordStore);
  std::string_view word(text, length);
  wordStore_.Append(text, length);
  phoneticBuckets_[PhoneticKey(word)].push_back(text);
}

void Dictionary::AddWordLocked(std::string_view word) {
  word = word.substr(0, word.find('\0'));  // stored texts end at their NUL
  if (IsCorrectLocked(word)) return;
  AppendReference(wordStore_.CopyWord(word), word.size());
}

void Dictionary::AddWord(std::string_view word) {
  std::lock_guard<CheckLock> guard(mutex_);
  ++changes_;
  AddWordLocked(word);
}

void Dictionary::RemoveWord(std::string_view word) {
  std::string w = NormaliseWord(word);
  if (w.size() > kKeyLength) w.resize(kKeyLength);
  std::lock_guard<CheckLock> guard(mutex_);
  ++changes_;
  wordStore_.RemoveFirst(w);
  std::vector<const char*>& bucket = phoneticBuckets_[PhoneticKey(w)];
  for (auto it = bucket.begin(); it != bucket.end(); ++it) {
    if (w == *it) {
      bucket.erase(it);
      break;
    }
  }
}

// ---- Sets ----

void Dictionary::IgnoreWord(std::string_view word) {
  std::string w = NormaliseWord(word);
  std::lock_guard<CheckLock> guard(mutex_);
  ++changes_;
  ignoreSet_.insert(std::move(w));
}

void Dictionary::UnignoreWord(std::string_view word) {
  std::string w = NormaliseWord(word);
  std::lock_guard<CheckLock> guard(mutex_);
  ++changes_;
  auto it = ignoreSet_.find(w);
  if (it != ignoreSet_.end()) ignoreSet_.erase(it);
}

void Dictionary::AddBase(std::string_view base) {
  std::string w = NormaliseWord(base);
  std::lock_guard<CheckLock> guard(mutex_);
  ++changes_;
  baseSet_.insert(std::move(w));
}

void Dictionary::RemoveBase(std::string_view base) {
  std::string w = NormaliseWord(base);
  std::lock_guard<CheckLock> guard(mutex_);
  ++changes_;
  auto it = baseSet_.find(w);
  if (it != baseSet_.end()) baseSet_.erase(it);
}

void Dictionary::AddContraction(std::string_view ending) {
  std::string w = NormaliseWord(ending);
  std::lock_guard<CheckLock> guard(mutex_);
  ++changes_;
  contractionSet_.insert(std::move(w));
}

void Dictionary::RemoveContraction(std::string_view ending) {
  std::string w = NormaliseWord(ending);
  std::lock_guard<CheckLock> guard(mutex_);
  ++changes_;
  auto it = contractionSet_.find(w);
  if (it != contractionSet_.end()) contractionSet_.erase(it);
}

bool Dictionary::IsIgnored(std::string_view word) {
  std::string w = NormaliseWord(word);
  std::lock_guard<CheckLock> guard(mutex_);
  return InSet(ignoreSet_, w);
}

// ---- Suggestions ----

std::vector<std::string> Dictionary::Suggest(std::string_view word,
                                             const SuggestSettings& settings) {
  std::vector<const char*> candidates;
  {
    std::lock_guard<CheckLock> guard(mutex_);
    candidates = phoneticBuckets_[PhoneticKey(word)];
  }
  // Stored texts never change or move, so they are read without the lock.
  return wordsift::Suggest(word, candidates, settings);
}

// ---- Inspection ----

std::vector<std::string> Dictionary::StoredWords() {
  std::lock_guard<CheckLock> guard(mutex_);
  std::vector<std::string> words;
  words.reserve(wordStore_.WordCount());
  for (int n = 0; n < kExactBuckets; ++n) {
    for (const char* text : wordStore_.Bucket(n)) words.emplace_back(text);
  }
  return words;
}

std::vector<std::string> Dictionary::PhoneticBucket(int key) {
  std::lock_guard<CheckLock> guard(mutex_);
  std::vector<std::string> words;
  if (key < 0 || key >= kPhoneticBuckets) return words;
  for (const char* text : phoneticBuckets_[key]) words.emplace_back(text);
  return words;
}

size_t Dictionary::WordCount() {
  std::lock_guard<CheckLock> guard(mutex_);
  return wordStore_.WordCount();
}

bool Dictionary::FirstLoadPending() {
  std::lock_guard<CheckLock> guard(mutex_);
  return firstLoadPending_;
}

}  // namespace wordsift
