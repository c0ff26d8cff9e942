#include "wordsift/dictionary.h"
#include "frame/fault_switch.h"
#include "wordsift/hunspell.h"
#include "wordsift/wide_suggest.h"

#include <cstring>

#include "wordsift/unicode.h"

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
  return KeepsItsCase(word, IsCorrectLocked(word, HeldModes()));
}

bool Dictionary::KeepsItsCase(std::string_view word, bool correct) const {
  if (!correct) return false;
  const hunspell::CheckSet* checks = affixChecks_.load(std::memory_order_acquire);
  return checks == nullptr || !checks->HasKeepCase() || !checks->KeepCaseRefuses(word);
}

bool Dictionary::IsCorrect(std::string_view word, int8_t contractionMode, uint8_t hyphenMode) {
  frame::FaultPoint(frame::kFaultWordCheck);
  const Modes modes{contractionMode, hyphenMode};
  bool correct;
  if (!CheckWithoutLock(word, modes, &correct, nullptr)) {
    std::lock_guard<CheckLock> guard(mutex_);
    HoldModes(modes);
    return KeepsItsCase(word, IsCorrectLocked(word, modes));
  }
  HoldModes(modes);
  return KeepsItsCase(word, correct);
}

bool Dictionary::CheckAhead(std::string_view word, int8_t contractionMode, uint8_t hyphenMode,
                            uint32_t* changes) {
  frame::FaultPoint(frame::kFaultWordCheck);
  const Modes modes{contractionMode, hyphenMode};
  bool correct;
  if (CheckWithoutLock(word, modes, &correct, changes)) return KeepsItsCase(word, correct);
  return CheckAheadLocked(word, modes, changes);
}

bool Dictionary::CheckAheadLocked(std::string_view word, Modes modes, uint32_t* changes) {
  std::lock_guard<CheckLock> guard(mutex_);
  const bool correct = KeepsItsCase(word, IsCorrectLocked(word, modes));
  *changes = changes_.load(std::memory_order_relaxed);
  return correct;
}

// Three sweeps over each group of words: their buckets fetched ahead, then
// the texts that a long word's key may match, then the checks.
void Dictionary::CheckAheadAll(const std::string_view* words, size_t count,
                               int8_t contractionMode, uint8_t hyphenMode, bool* correct,
                               uint32_t* changes) {
  constexpr size_t kGroup = 16;
  const Modes modes{contractionMode, hyphenMode};
  alignas(ShortWord) unsigned char room[kGroup * sizeof(ShortWord)];
  ShortWord* shorts = reinterpret_cast<ShortWord*>(room);
  for (size_t first = 0; first < count; first += kGroup) {
    const size_t n = std::min(kGroup, count - first);
    const std::string_view* group = words + first;
    for (size_t k = 0; k < n; ++k) {
      if (group[k].size() > kShortWord) continue;
      new (&shorts[k]) ShortWord(group[k]);
      if (shorts[k].fits) wordStore_.PrefetchBucket(shorts[k].view(), shorts[k].probe);
    }
    for (size_t k = 0; k < n; ++k) {
      if (group[k].size() <= kShortWord && shorts[k].fits) {
        wordStore_.PrefetchTexts(shorts[k].view(), shorts[k].probe);
      }
    }
    for (size_t k = 0; k < n; ++k) {
      frame::FaultPoint(frame::kFaultWordCheck);
      bool* answer = correct + first + k;
      uint32_t* changed = changes + first + k;
      if (group[k].size() > kShortWord || !shorts[k].fits ||
          !CheckShortWithoutLock(shorts[k], modes, answer, changed)) {
        *answer = CheckAheadLocked(group[k], modes, changed);
      } else {
        *answer = KeepsItsCase(group[k], *answer);
      }
    }
  }
}

// The modes become those of the last check. Written only when they change,
// so that checks on several threads with the same modes share the line.
void Dictionary::HoldModes(Modes modes) {
  if (contractionMode_.load(std::memory_order_relaxed) != modes.contraction) {
    contractionMode_.store(modes.contraction, std::memory_order_relaxed);
  }
  if (hyphenMode_.load(std::memory_order_relaxed) != modes.hyphen) {
    hyphenMode_.store(modes.hyphen, std::memory_order_relaxed);
  }
}

Dictionary::Modes Dictionary::HeldModes() const {
  return Modes{contractionMode_.load(std::memory_order_relaxed),
               hyphenMode_.load(std::memory_order_relaxed)};
}

// A check that takes no lock: it reads only the store (whose blocks never
// move) and holds when no change that it could misread (a removal, the
// ignore list or the contraction endings changing) began or ran meanwhile.
// Not tried for long words or while the ignore list or the contraction
// endings hold anything. Returns whether *correct holds the answer;
// `changes`, when given, receives Changes() as of the check.
bool Dictionary::CheckWithoutLock(std::string_view word, Modes modes, bool* correct,
                                  uint32_t* changes) {
  if (word.size() > kShortWord) return false;
  const ShortWord w(word);
  return w.fits && CheckShortWithoutLock(w, modes, correct, changes);
}

bool Dictionary::CheckShortWithoutLock(const ShortWord& word, Modes modes, bool* correct,
                                       uint32_t* changes) {
  const uint32_t before = misreadable_.load(std::memory_order_acquire);
  if ((before & 1) != 0 || !noSets_.load(std::memory_order_relaxed)) return false;
  if (changes != nullptr) *changes = changes_.load(std::memory_order_acquire);
  *correct =
      IsCorrectNormal(word.view(), word.apostrophe, word.hyphen, modes, false, &word.probe);
  // The store's values are read with acquire loads, so this load follows them.
  return misreadable_.load(std::memory_order_relaxed) == before;
}

uint32_t Dictionary::Changes() { return changes_.load(std::memory_order_acquire); }

Dictionary::ChangeScope::ChangeScope(Dictionary* dictionary, ChangeKind kind)
    : dictionary_(dictionary), kind_(kind) {
  if (kind_ != kMayMisread) return;
  // The change's stores cannot pass this read-modify-write.
  dictionary_->misreadable_.fetch_add(1, std::memory_order_acq_rel);
}

Dictionary::ChangeScope::~ChangeScope() {
  Dictionary& d = *dictionary_;
  if (kind_ == kMayMisread) {
    d.noSets_.store(d.ignoreSet_.empty() && d.contractionSet_.empty(), std::memory_order_relaxed);
    d.misreadable_.store(d.misreadable_.load(std::memory_order_relaxed) + 1,
                         std::memory_order_release);
  }
  d.changes_.store(d.changes_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool Dictionary::IsContraction(std::string_view w) {
  std::lock_guard<CheckLock> guard(mutex_);
  return IsContractionLocked(NormaliseWord(w), HeldModes());
}

void Dictionary::SetModes(int8_t contractionMode, uint8_t hyphenMode) {
  std::lock_guard<CheckLock> guard(mutex_);
  HoldModes(Modes{contractionMode, hyphenMode});
}

int8_t Dictionary::contractionMode() {
  std::lock_guard<CheckLock> guard(mutex_);
  return contractionMode_;
}

uint8_t Dictionary::hyphenMode() {
  std::lock_guard<CheckLock> guard(mutex_);
  return hyphenMode_;
}

Dictionary::ShortWord::ShortWord(std::string_view word) {
  const size_t npos = std::string_view::npos;
  size_t n = 0;
  apostrophe = hyphen = npos;
  WordStore::ProbeBuilder probing;
  for (char c : word) {
    char k = NormalByte(c);
    if (k == 0) continue;
    if (k == '\'' && apostrophe == npos) apostrophe = n;
    if (k == '-' && hyphen == npos) hyphen = n;
    text[n++] = k;
    probing.Add(k);
  }
  size = n;
  // Bytes above 127 are dropped by the byte-wise form: only a word that
  // lost bytes can hold them.
  if (n != word.size() && !unicode::IsAscii(word)) {
    NormaliseBeyondAscii(word);
    return;
  }
  probe = probing.Done(view());
}

// Beyond ASCII: the letters' normalised form, when it fits. Out of line,
// so that the ASCII words' path stays as short as it was.
__attribute__((noinline)) void Dictionary::ShortWord::NormaliseBeyondAscii(std::string_view word) {
  std::string normal;
  unicode::AppendNormalised(word, &normal);
  fits = normal.size() <= kShortWord;
  if (!fits) return;
  std::memcpy(text, normal.data(), normal.size());
  size = normal.size();
  apostrophe = normal.find('\'');
  hyphen = normal.find('-');
  probe = WordStore::ProbeOf(view());
}

bool Dictionary::IsCorrectLocked(std::string_view word, Modes modes) {
  // Words of ordinary length are normalised on the stack.
  if (word.size() <= kShortWord) {
    const ShortWord w(word);
    if (w.fits) return IsCorrectNormal(w.view(), w.apostrophe, w.hyphen, modes, true, &w.probe);
  }
  return IsCorrectNormalLocked(NormaliseWord(word), modes);
}

bool Dictionary::IsCorrectNormalLocked(std::string_view full, Modes modes) {
  return IsCorrectNormal(full, full.find('\''), full.find('-'), modes, true);
}

// The ignore list, contractions, the hyphen split, one trailing s, then the
// store. The part after a hyphen and the s rule are walked in loops over one
// view rather than by recursion, and the apostrophe and hyphen positions are
// found once, so a huge word costs time in proportion to its length and
// cannot exhaust the stack. `apostrophe` and `hyphen` are the first
// positions of each in full (npos). Without `withSets` (a check without the
// lock, when the ignore list and the contraction endings are empty) neither
// set is read. `probe`, when given, is WordStore::ProbeOf(full).
bool Dictionary::IsCorrectNormal(std::string_view full, size_t apostrophe, size_t hyphen,
                                 Modes modes, bool withSets, const WordStore::Probe* probe) {
  const size_t npos = std::string_view::npos;
  size_t begin = 0, end = full.size();
  bool plural = false;  // the s rule has been applied to the current part
  if (modes.hyphen == 0) hyphen = npos;
  for (;;) {
    if (apostrophe != npos && apostrophe < begin) apostrophe = full.find('\'', begin);
    if (hyphen != npos && hyphen < begin) hyphen = full.find('-', begin);
    std::string_view w = full.substr(begin, end - begin);
    size_t at = apostrophe == npos ? npos : apostrophe - begin;
    if (withSets && (InSet(ignoreSet_, w) || IsContractionAt(w, at, modes))) return true;
    if (hyphen != npos) {
      // Both halves must be correct; nothing further is tried for w.
      std::string_view half = full.substr(begin, hyphen - begin);
      if (!IsCorrectNormal(half, half.find('\''), half.find('-'), modes, withSets)) {
        return false;
      }
      begin = hyphen + 1;
      plural = false;
      continue;
    }
    // correct(w) = w stored, or w ends in s and correct(w without it). A
    // Hunspell dictionary's forbidden form is refused, whatever list holds
    // it; its compounds and elided forms are correct.
    const hunspell::CheckSet* checks = affixChecks_.load(std::memory_order_acquire);
    if (checks != nullptr && checks->Forbidden(w)) return false;
    const bool whole = probe != nullptr && w.size() == full.size();
    if (whole ? wordStore_.ContainsNormalised(w, *probe) : wordStore_.ContainsNormalised(w)) {
      return true;
    }
    if (checks != nullptr && checks->Composed(w)) return true;
    // A Hunspell dictionary's forms carry their own plurals: no s rule
    // then. The plural s is taken off once: cats, not catss.
    if (checks != nullptr || plural || w.empty() || w.back() != 's') return false;
    plural = true;
    --end;
    if (apostrophe != npos && apostrophe >= end) apostrophe = npos;
  }
}

bool Dictionary::IsContractionLocked(std::string_view w, Modes modes) {
  return IsContractionAt(w, w.find('\''), modes);
}

// `i` is the position of the first apostrophe in w, or npos.
bool Dictionary::IsContractionAt(std::string_view w, size_t i, Modes modes) {
  if (modes.contraction == 0 || contractionSet_.empty()) return false;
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
  if (modes.contraction != 2) return false;
  return (ending1 && IsCorrectNormalLocked(b1, modes)) ||
         (ending2 && IsCorrectNormalLocked(b2, modes));
}

bool Dictionary::InSet(const std::set<std::string, std::less<>>& set, std::string_view text) const {
  return !set.empty() && set.find(text) != set.end();
}

// ---- Words ----

void Dictionary::AppendReference(const char* text, size_t length) {
  frame::FaultPoint(frame::kFaultWordStore);
  wordStore_.Append(text, length);
  AddPhonetic(text, phoneticPending_.empty() ? PhoneticKey(std::string_view(text, length)) : 0);
}

// A stored text joins bucket `key` (its PhoneticKey), or waits behind the
// texts already waiting (then `key` is not read).
void Dictionary::AddPhonetic(const char* text, int key) {
  if (phoneticPending_.empty()) {
    phoneticBuckets_[key].push_back(text);
  } else {
    phoneticPending_.push_back(text);
  }
}

void Dictionary::AddWordLocked(std::string_view word) {
  word = word.substr(0, word.find('\0'));  // stored texts end at their NUL
  if (IsCorrectLocked(word, HeldModes())) return;
  // Beyond ASCII a word is stored in canonical composition.
  std::string composed;
  if (!unicode::IsAscii(word)) {
    composed = unicode::Nfc(word);
    word = composed;
  }
  AppendReference(wordStore_.CopyWord(word), word.size());
}

void Dictionary::AddWord(std::string_view word) {
  std::lock_guard<CheckLock> guard(mutex_);
  ChangeScope change(this, kAddsOnly);
  AddWordLocked(word);
}

void Dictionary::RemoveWord(std::string_view word) {
  std::string w = NormaliseWord(word);
  if (w.size() > kKeyLength) {
    // Not in the middle of a letter's bytes.
    size_t cut = kKeyLength;
    while (cut > 0 && (static_cast<unsigned char>(w[cut]) & 0xC0) == 0x80) --cut;
    w.resize(cut);
  }
  std::lock_guard<CheckLock> guard(mutex_);
  ChangeScope change(this, kMayMisread);
  FlushPhonetic();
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
  ChangeScope change(this, kMayMisread);
  ignoreSet_.insert(std::move(w));
}

void Dictionary::UnignoreWord(std::string_view word) {
  std::string w = NormaliseWord(word);
  std::lock_guard<CheckLock> guard(mutex_);
  ChangeScope change(this, kMayMisread);
  auto it = ignoreSet_.find(w);
  if (it != ignoreSet_.end()) ignoreSet_.erase(it);
}

void Dictionary::AddBase(std::string_view base) {
  std::string w = NormaliseWord(base);
  std::lock_guard<CheckLock> guard(mutex_);
  ChangeScope change(this, kAddsOnly);
  baseSet_.insert(std::move(w));
}

void Dictionary::RemoveBase(std::string_view base) {
  std::string w = NormaliseWord(base);
  std::lock_guard<CheckLock> guard(mutex_);
  ChangeScope change(this, kAddsOnly);
  auto it = baseSet_.find(w);
  if (it != baseSet_.end()) baseSet_.erase(it);
}

void Dictionary::AddContraction(std::string_view ending) {
  std::string w = NormaliseWord(ending);
  std::lock_guard<CheckLock> guard(mutex_);
  ChangeScope change(this, kMayMisread);
  contractionSet_.insert(std::move(w));
}

void Dictionary::RemoveContraction(std::string_view ending) {
  std::string w = NormaliseWord(ending);
  std::lock_guard<CheckLock> guard(mutex_);
  ChangeScope change(this, kMayMisread);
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
                                             const SuggestSettings& settings, Showable showable) {
  std::vector<const char*> candidates;
  if (WideSuggestions()) {
    HintList hints;
    if (const hunspell::CheckSet* checks = HunspellChecks()) {
      for (const auto& one : checks->dictionaries()) hints.push_back(&one->hints());
    }
    const std::vector<int> keys = WideKeys(word, hints);
    // Words a Hunspell dictionary accepts but does not store (compounds)
    // come from the word's edits that check; they go first, so that a
    // stored word wins a tie.
    std::vector<std::string> checked;
    if (!hints.empty()) {
      checked = CorrectEdits(word, hints, [this](std::string_view w) { return IsCorrect(w); });
      for (const std::string& text : checked) candidates.push_back(text.c_str());
    }
    {
      std::lock_guard<CheckLock> guard(mutex_);
      FlushPhonetic();
      size_t total = 0;
      for (int key : keys) total += phoneticBuckets_[key].size();
      candidates.reserve(candidates.size() + total);
      for (int key : keys) {
        const std::vector<const char*>& bucket = phoneticBuckets_[key];
        candidates.insert(candidates.end(), bucket.begin(), bucket.end());
      }
    }
    return SuggestWide(word, candidates, settings, hints, showable);
  }
  {
    std::lock_guard<CheckLock> guard(mutex_);
    FlushPhonetic();
    candidates = phoneticBuckets_[PhoneticKey(word)];
  }
  // Stored texts never change or move, so they are read without the lock.
  return wordsift::Suggest(word, candidates, settings, showable);
}

// ---- Inspection ----

std::vector<std::string> Dictionary::StoredWords() {
  std::lock_guard<CheckLock> guard(mutex_);
  std::vector<std::string> words;
  words.reserve(wordStore_.WordCount());
  for (int n = 0; n < kExactBuckets; ++n) {
    for (size_t k = 0; k < wordStore_.BucketSize(n); ++k) words.emplace_back(wordStore_.TextAt(n, k));
  }
  return words;
}

std::vector<std::string> Dictionary::PhoneticBucket(int key) {
  std::lock_guard<CheckLock> guard(mutex_);
  std::vector<std::string> words;
  if (key < 0 || key >= kPhoneticBuckets) return words;
  FlushPhonetic();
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
