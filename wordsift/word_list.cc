// Word-list files: loading on the calling thread or on the background loader
// thread, and saving with NUL or CR LF separators.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/charset.h"
#include "platform/platform.h"
#include "wordsift/dictionary.h"
#include "wordsift/hunspell.h"
#include "wordsift/list_format.h"
#include "wordsift/unicode.h"
#include "frame/fault_switch.h"

namespace wordsift {

namespace {

// A later load checks and adds this many words per lock, so checks on other
// threads wait at most for one batch. A first load adds a whole chunk per
// lock, its buckets shared out among threads.
constexpr size_t kBatchWords = 256;
constexpr size_t kWordsPerAddThread = 26000;
constexpr uint32_t kProgressStep = 4000;
// A load cuts and measures this many bytes of words ahead, then reserves
// their room; a range this long is cut by up to kMostCutThreads threads.
constexpr size_t kChunkBytes = 2 << 20;
constexpr size_t kMostCutThreads = 8;
constexpr size_t kBytesPerCutThread = 64 << 10;
constexpr int kReserveBlock = 2048;
// Larger files cannot be held in one buffer of a 32-bit process anyway.
constexpr long kLargestFile = 0x40000000L;

inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsWordByte(char c) { return IsLetter(c) || c == '\''; }

// In a list beyond ASCII (UTF-8): the length of the letter (or mark) at
// buffer[i], with `apostrophes` also of an apostrophe (' or U+2019); 0 when
// the character there is none of those. Bytes that are no character's first
// byte are none.
inline size_t WordCharAt(const char* buffer, size_t n, size_t i, bool apostrophes) {
  const char c = buffer[i];
  if (static_cast<unsigned char>(c) < 0x80) return (apostrophes ? IsWordByte(c) : IsLetter(c)) ? 1 : 0;
  size_t j = i;
  const uint32_t cp = unicode::Decode(std::string_view(buffer, n), &j);
  if (unicode::IsWordLetter(cp) || (apostrophes && cp == unicode::kRightSingleQuote)) return j - i;
  return 0;
}

// The bytes of a list as its cutting loops see them.
enum ListByte : uint8_t { kOtherByte, kLetterByte, kApostropheByte, kHighByte };
struct ListByteTable {
  uint8_t kind[256];
  constexpr ListByteTable() : kind() {
    for (int b = 0; b < 256; ++b) {
      const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
      kind[b] = b >= 0x80 ? kHighByte : letter ? kLetterByte : b == '\'' ? kApostropheByte : kOtherByte;
    }
  }
};
constexpr ListByteTable kListBytes;
inline uint8_t KindAt(const char* buffer, size_t i) {
  return kListBytes.kind[static_cast<unsigned char>(buffer[i])];
}

// Past the word characters (letters, marks, apostrophes) at `i`. A list of
// ASCII only (beyondAscii false) has no byte above 127.
inline size_t PastWord(const char* buffer, size_t n, size_t i, bool beyondAscii) {
  for (;;) {
    uint8_t kind = kOtherByte;
    while (i < n && ((kind = KindAt(buffer, i)) == kLetterByte || kind == kApostropheByte)) ++i;
    if (!beyondAscii || i == n || kind != kHighByte) return i;
    const size_t length = WordCharAt(buffer, n, i, true);
    if (length == 0) return i;
    i += length;
  }
}

// To the next letter at or after `i` (or n).
inline size_t ToLetter(const char* buffer, size_t n, size_t i, bool beyondAscii) {
  for (;;) {
    uint8_t kind = kOtherByte;
    while (i < n && (kind = KindAt(buffer, i)) != kLetterByte && kind != kHighByte) ++i;
    if (i == n || kind == kLetterByte) return i;
    if (beyondAscii && WordCharAt(buffer, n, i, false) != 0) return i;
    ++i;
  }
}

// A list's lines that are not valid UTF-8, in the log: each of the first
// kLoggedBadLines by number, then how many there were in all.
constexpr size_t kLoggedBadLines = 10;
void LogBadLines(const std::string& path, const std::vector<size_t>& lines) {
  char line[400];
  for (size_t k = 0; k < lines.size() && k < kLoggedBadLines; ++k) {
    std::snprintf(line, sizeof line,
                  "Word list %.255s: line %lu is not valid UTF-8 and was skipped\n", path.c_str(),
                  static_cast<unsigned long>(lines[k]));
    WriteLogLine(line);
  }
  if (lines.size() > kLoggedBadLines) {
    std::snprintf(line, sizeof line,
                  "Word list %.255s: %lu lines that are not valid UTF-8 were skipped\n",
                  path.c_str(), static_cast<unsigned long>(lines.size()));
    WriteLogLine(line);
  }
}

std::atomic<LogWriter> logWriter{nullptr};

// One line in our log for a list that could not get the memory it needs.
void LogLoadFailure(const std::string& path) {
  char line[320];
  std::snprintf(line, sizeof line, "Not enough memory to load the word list %.255s\n",
                path.c_str());
  WriteLogLine(line);
}

// A word file named *.dic without its affix file is read as a list, but its
// flags (after a '/') and whatever follows them on the line are not words.
void BlankDicFlags(const std::string& path, char* buffer, size_t n) {
  if (path.size() < 4) return;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(c | 0x20);
  if (ext != ".dic") return;
  bool blank = false;
  for (size_t i = 0; i < n; ++i) {
    if (buffer[i] == '\n') {
      blank = false;
    } else if (buffer[i] == '/' && (i == 0 || buffer[i - 1] != '\\')) {
      blank = true;
    }
    if (blank) buffer[i] = ' ';
  }
}

// The size of an open file, or -1.
long FileSize(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(file);
  std::rewind(file);
  return size;
}

// The most threads that cut a range or add its words.
size_t CutThreads() { return std::min<size_t>(kMostCutThreads, std::thread::hardware_concurrency()); }

// Runs work(t) for each t in [0, count): the first on this thread, the others
// on helper threads (on this one too when no thread can be started). Once
// all have ended, throws std::bad_alloc when any of them failed.
template <class Work>
void RunOnThreads(size_t count, const Work& work) {
  std::atomic<bool> failed{false};
  auto run = [&work, &failed](size_t t) {
    try {
      work(t);
    } catch (...) {
      failed = true;  // rethrown below, on the calling thread
    }
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(count);
  } catch (...) {
    failed = true;
  }
  for (size_t t = 1; t < count && !failed; ++t) {
    try {
      helpers.emplace_back(run, t);
    } catch (...) {  // no thread to spare: this one does the part
      run(t);
    }
  }
  if (!failed) run(0);
  for (std::thread& helper : helpers) helper.join();
  if (failed) throw std::bad_alloc();
}

}  // namespace

void SetLogWriter(LogWriter writer) { logWriter = writer; }

void WriteLogLine(const char* line) {
  LogWriter write = logWriter.load();
  if (write != nullptr) write(line);
}

// AddListedWord for each of `count` measured words, under one lock, their
// buckets fetched ahead so the look-ups do not wait on memory one by one.
// Appends only: a check without the lock may run meanwhile.
void Dictionary::AddListedWords(const ListedWord* words, size_t count) {
  std::lock_guard<CheckLock> guard(mutex_);
  ChangeScope change(this, kAddsOnly);
  for (size_t k = 0; k < count; ++k) {
    wordStore_.Prefetch(words[k].placement);
    const std::vector<const char*>& bucket = phoneticBuckets_[words[k].phonetic];
    __builtin_prefetch(bucket.data() + bucket.size(), 1);
  }
  const Modes modes = HeldModes();
  for (size_t k = 0; k < count; ++k) {
    const ListedWord& w = words[k];
    if (!firstLoadPending_ && IsCorrectLocked(std::string_view(w.text, w.end - w.start), modes)) {
      continue;
    }
    wordStore_.Append(w.text, w.placement);
    AddPhonetic(w.text, static_cast<int>(w.phonetic));
  }
}

// The words of a chunk of the first load, all stored (no word is checked
// first), under one lock: a few threads each write the chunk's words of one
// range of the word store's buckets, so every bucket gets its words in file
// order; the words then wait for their sound-code buckets. Appends only: a
// check without the lock may run meanwhile.
void Dictionary::AddFirstLoadWords(const std::vector<std::vector<ListedWord>>& parts) {
  std::vector<uint32_t> more(kExactBuckets);
  size_t count = 0;
  uint32_t longest = 0;
  for (const std::vector<ListedWord>& words : parts) {
    for (const ListedWord& w : words) {
      ++more[w.placement.bucket];
      longest = std::max(longest, w.placement.normalLength);
    }
    count += words.size();
  }
  const size_t threads =
      std::max<size_t>(1, std::min(CutThreads(), count / kWordsPerAddThread));
  std::lock_guard<CheckLock> guard(mutex_);
  ChangeScope change(this, kAddsOnly);
  GrowFor(&phoneticPending_, count);
  wordStore_.BeginAppend(more.data());
  RunOnThreads(threads, [&](size_t t) {
    const uint32_t from = static_cast<uint32_t>(kExactBuckets * t / threads);
    const uint32_t to = static_cast<uint32_t>(kExactBuckets * (t + 1) / threads);
    for (const std::vector<ListedWord>& words : parts) {
      for (const ListedWord& w : words) {
        if (w.placement.bucket >= from && w.placement.bucket < to) {
          wordStore_.AppendPending(w.text, w.placement);
        }
      }
    }
  });
  wordStore_.EndAppend(count, longest);
  for (const std::vector<ListedWord>& words : parts) {
    for (const ListedWord& w : words) phoneticPending_.push_back(w.text);  // room made above
  }
}

// The waiting texts join their sound-code buckets, in order: their codes
// computed by a few threads, every bucket's room made, then the texts
// placed. A failure (memory) comes before anything is placed.
void Dictionary::FlushPhonetic() {
  const size_t count = phoneticPending_.size();
  if (count == 0) return;
  std::vector<uint16_t> keys(count);  // PhoneticKey is below 16384
  const size_t threads = std::max<size_t>(1, std::min(CutThreads(), count / kWordsPerAddThread));
  RunOnThreads(threads, [&](size_t t) {
    for (size_t k = count * t / threads; k < count * (t + 1) / threads; ++k) {
      keys[k] = static_cast<uint16_t>(PhoneticKey(phoneticPending_[k]));
    }
  });
  std::vector<uint32_t> more(kPhoneticBuckets);
  for (uint16_t key : keys) ++more[key];
  for (int b = 0; b < kPhoneticBuckets; ++b) GrowFor(&phoneticBuckets_[b], more[b]);
  for (size_t k = 0; k < count; ++k) phoneticBuckets_[keys[k]].push_back(phoneticPending_[k]);
  std::vector<const char*>().swap(phoneticPending_);
}

// Gives every bucket room for the words about to be added to it, so a load
// grows each bucket once. The buckets are reserved a block at a time so that
// checks on other threads run in between.
// `phonetic_codes`: the words carry their sound codes, and those buckets get
// room too.
void Dictionary::ReserveForListedWords(const std::vector<std::vector<ListedWord>>& parts,
                                       bool phonetic_codes) {
  std::vector<uint32_t> exact(kExactBuckets), phonetic(phonetic_codes ? kPhoneticBuckets : 0);
  for (const std::vector<ListedWord>& words : parts) {
    for (const ListedWord& w : words) ++exact[w.placement.bucket];
    if (!phonetic_codes) continue;
    for (const ListedWord& w : words) ++phonetic[w.phonetic];
  }
  for (int first = 0; first < kExactBuckets; first += kReserveBlock) {
    std::lock_guard<CheckLock> guard(mutex_);
    const int last = std::min(first + kReserveBlock, kExactBuckets);
    wordStore_.Reserve(first, last, exact.data());
  }
  for (int first = 0; phonetic_codes && first < kPhoneticBuckets; first += kReserveBlock) {
    std::lock_guard<CheckLock> guard(mutex_);
    const int last = std::min(first + kReserveBlock, kPhoneticBuckets);
    for (int b = first; b < last; ++b) GrowFor(&phoneticBuckets_[b], phonetic[b]);
  }
}

// Cuts the words that begin in [begin, end) out of the buffer (each ends at
// a NUL written over the byte after it) and measures them. REQUIRES: begin
// is 0 or a word's first byte, and end is n or a word's first byte. Nothing
// refers to the buffer yet, so this runs without the lock.
std::vector<Dictionary::ListedWord> Dictionary::CutWords(char* buffer, size_t n, size_t begin,
                                                         size_t end, bool phonetic,
                                                         bool beyondAscii) {
  // Filled locally and moved out, so threads cutting neighbouring ranges do
  // not share the cache line of their vectors' ends.
  std::vector<ListedWord> words;
  words.reserve((end - begin) / 6 + 16);
  size_t i = begin;
  while (i < end) {
    const size_t start = i;
    i = PastWord(buffer, n, i, beyondAscii);
    buffer[i] = '\0';
    const char* text = buffer + start;
    words.push_back(
        ListedWord{text, static_cast<uint32_t>(start), static_cast<uint32_t>(i),
                   WordStore::Place(text, i - start),
                   phonetic ? static_cast<uint32_t>(PhoneticKey(std::string_view(text, i - start)))
                            : 0u});
    i = ToLetter(buffer, n, i, beyondAscii);
  }
  return words;
}

namespace {

// A word's first byte at or after `at`, or n: past the word bytes at `at`
// (a separator ends any word), then past the non-letters after them, just as
// the reading loop moves from one word to the next.
size_t NextWordStart(const char* buffer, size_t n, size_t at, bool beyondAscii) {
  // Beyond ASCII, from the first byte of a character.
  while (beyondAscii && at < n && (static_cast<unsigned char>(buffer[at]) & 0xC0) == 0x80) ++at;
  return ToLetter(buffer, n, PastWord(buffer, n, at, beyondAscii), beyondAscii);
}

}  // namespace

// The words beginning in [begin, end), cut and measured in file order, in
// parts: a large range is split at word starts over a few threads.
std::vector<std::vector<Dictionary::ListedWord>> Dictionary::CutWordsInParts(char* buffer, size_t n,
                                                                             size_t begin,
                                                                             size_t end,
                                                                             bool phonetic,
                                                                             bool beyondAscii) {
  size_t threads = CutThreads();
  if (end - begin < kBytesPerCutThread * 2) threads = 1;
  threads = std::max<size_t>(1, std::min(threads, (end - begin) / kBytesPerCutThread));
  std::vector<size_t> bounds{begin};
  for (size_t t = 1; t < threads; ++t) {
    size_t at = NextWordStart(buffer, n, begin + (end - begin) * t / threads, beyondAscii);
    bounds.push_back(std::min(std::max(at, bounds.back()), end));
  }
  bounds.push_back(end);
  std::vector<std::vector<ListedWord>> parts(threads);
  RunOnThreads(threads, [&](size_t t) {
    parts[t] = CutWords(buffer, n, bounds[t], bounds[t + 1], phonetic, beyondAscii);
  });
  return parts;
}

// Reads the file into a buffer of the store and adds its words in place.
// `progress` is null for a load on the host's thread. Returns 1 when the file
// was read, 0 when it could not be opened or could not get the memory its
// words need (then none of them stays stored).
int Dictionary::ReadWordList(const std::string& path, void* object, ProgressCallback progress) {
  std::string aff;
  if (hunspell::AffixFileBeside(path, &aff)) return ReadHunspell(path, aff, object, progress);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  long size = FileSize(file);
  char* buffer = nullptr;
  if (size >= 0 && size <= kLargestFile) {
    try {
      std::lock_guard<CheckLock> guard(mutex_);
      buffer = wordStore_.NewBuffer(static_cast<size_t>(size) + 1);
    } catch (const std::bad_alloc&) {
      LogLoadFailure(path);
    }
  }
  if (buffer == nullptr) {
    std::fclose(file);
    return 0;
  }
  size_t n = std::fread(buffer, 1, static_cast<size_t>(size), file);
  std::fclose(file);
  buffer[n] = '\0';
  BlankDicFlags(path, buffer, n);
  // A list beyond ASCII becomes UTF-8 in canonical composition, in a
  // buffer that takes the place of the one read.
  const ListEncoding encoding = ExamineList(buffer, n, platform::SystemCharsetName());
  size_t begin = encoding.begin;
  std::vector<size_t> bad_lines;
  // Valid UTF-8 in canonical composition is already the dictionary's form:
  // its words are cut where they stand.
  const bool in_place =
      encoding.ascii || (encoding.utf8 && encoding.validUtf8 && !encoding.mayCompose);
  if (!in_place) {
    try {
      std::string text;
      const std::string_view read(buffer, n);
      if (encoding.utf8) {
        text = CleanUtf8List(read, begin, &bad_lines);
      } else if (!platform::ConvertCharset(read.substr(begin), encoding.charset, "utf-8", &text)) {
        text = CleanUtf8List(read, begin, &bad_lines);  // no converter: as UTF-8
      } else {
        text = CleanUtf8List(text, 0, &bad_lines);
      }
      std::lock_guard<CheckLock> guard(mutex_);
      buffer = wordStore_.ReplaceBuffer(buffer, text.size() + 1);
      std::memcpy(buffer, text.data(), text.size());
      n = text.size();
      buffer[n] = '\0';
      begin = 0;
    } catch (...) {  // memory
      LogLoadFailure(path);
      return 0;
    }
    LogBadLines(path, bad_lines);
  }
  NoteListRead(encoding);
  try {
    AddFileWords(buffer, n, begin, !encoding.ascii, object, progress);
  } catch (...) {  // memory (std::bad_alloc, std::length_error) or threads
    RemoveFileWords(buffer, n);
    LogLoadFailure(path);
    return 0;
  }
  // A list read whole may switch the suggestion mode.
  for (const auto& key : encoding.keys) {
    if (key.first != "suggest") continue;
    if (key.second == "wide") wideSuggestions_ = true;
    if (key.second == "standard") wideSuggestions_ = false;
  }
  if (progress != nullptr && !suppressCallbacks_) progress(100, object);
  std::lock_guard<CheckLock> guard(mutex_);
  firstLoadPending_ = false;
  return 1;
}

// Expands the dictionary (its progress counted over the bytes of both
// files), then adds its forms as a list's words in a buffer of the store and
// joins its checks to the dictionary's. A dictionary that cannot be read or
// expands past the bounds changes nothing.
int Dictionary::ReadHunspell(const std::string& dic, const std::string& aff, void* object,
                             ProgressCallback progress) {
  int last = -1;
  size_t nextStep = kProgressStep;
  hunspell::ExpandProgress report;
  if (progress != nullptr) {
    report = [&](size_t done, size_t total) {
      for (; nextStep <= done && !suppressCallbacks_; nextStep += kProgressStep) {
        const int percentage = static_cast<int>(static_cast<double>(nextStep) /
                                                static_cast<double>(total) * 100.0);
        if (percentage >= 100 || percentage == last) continue;
        last = percentage;
        progress(percentage, object);
      }
    };
  }
  const hunspell::ExpandLog log = [](const std::string& line) { WriteLogLine((line + "\n").c_str()); };
  hunspell::Expansion expansion;
  const hunspell::ExpandResult result =
      hunspell::Expand(aff, dic, report, log, &stopLoad_, &expansion);
  if (result != hunspell::ExpandResult::kDone) {
    char line[400];
    const char* why = result == hunspell::ExpandResult::kTooLarge
                          ? "expands past 4 million forms or 160 MB"
                          : result == hunspell::ExpandResult::kNoMemory ? "needs more memory than there is"
                                                                        : "cannot be read";
    if (result != hunspell::ExpandResult::kStopped) {
      std::snprintf(line, sizeof line, "The Hunspell dictionary %.255s %s\n", dic.c_str(), why);
      WriteLogLine(line);
    }
    return 0;
  }
  char* buffer = nullptr;
  const size_t n = expansion.size;
  try {
    std::lock_guard<CheckLock> guard(mutex_);
    expansion.forms[n] = '\0';  // the buffer has room for it
    buffer = wordStore_.AdoptBuffer(std::move(expansion.forms));
  } catch (const std::bad_alloc&) {
    LogLoadFailure(dic);
    return 0;
  }
  try {
    // The forms are UTF-8.
    AddFileWords(buffer, n, 0, !unicode::IsAscii(std::string_view(buffer, n)), object, nullptr);
    std::lock_guard<CheckLock> guard(mutex_);
    ChangeScope change(this, kMayMisread);
    affixCheckSets_.push_back(std::make_unique<const hunspell::CheckSet>(
        affixChecks_.load(std::memory_order_relaxed), expansion.checks));
    affixChecks_.store(affixCheckSets_.back().get(), std::memory_order_release);
    firstLoadPending_ = false;
    wideSuggestions_ = true;
  } catch (...) {
    RemoveFileWords(buffer, n);
    LogLoadFailure(dic);
    return 0;
  }
  if (progress != nullptr && !suppressCallbacks_) progress(100, object);
  return 1;
}

// Adds every run of letters and apostrophes of the buffer, which holds a
// file's n bytes and a NUL.
void Dictionary::AddFileWords(char* buffer, size_t n, size_t begin, bool beyondAscii,
                              void* object, ProgressCallback progress) {
  auto report = [&](int percentage) {
    if (progress != nullptr && !suppressCallbacks_) progress(percentage, object);
  };
  // A progress step is each position inside a word that is a multiple of
  // kProgressStep; the steps of a batch are reported before it is added.
  auto report_steps = [&](const ListedWord& w) {
    for (uint32_t at = (w.start / kProgressStep + 1) * kProgressStep; at <= w.end;
         at += kProgressStep) {
      report(static_cast<int>(static_cast<double>(at) / static_cast<double>(n) * 100.0));
    }
  };
  size_t i = begin;
  while (i < n && !stopLoad_) {
    const size_t end =
        i + kChunkBytes >= n ? n : NextWordStart(buffer, n, i + kChunkBytes, beyondAscii);
    // A first load's words wait for their sound codes (AddFirstLoadWords).
    const bool first = FirstLoadPending();
    const std::vector<std::vector<ListedWord>> parts =
        CutWordsInParts(buffer, n, i, end, !first, beyondAscii);
    frame::FaultPoint(frame::kFaultWordStore);
    ReserveForListedWords(parts, !first);
    if (first) {
      if (progress != nullptr) {
        for (const std::vector<ListedWord>& words : parts) {
          for (const ListedWord& w : words) report_steps(w);
        }
      }
      AddFirstLoadWords(parts);
      i = end;
      continue;
    }
    for (const std::vector<ListedWord>& words : parts) {
      for (size_t first = 0; first < words.size() && !stopLoad_; first += kBatchWords) {
        const size_t count = std::min(kBatchWords, words.size() - first);
        if (progress != nullptr) {
          for (size_t k = first; k < first + count; ++k) report_steps(words[k]);
        }
        AddListedWords(words.data() + first, count);
      }
    }
    i = end;
  }
}

// Takes the words of a failed load back out of both tables. The buffer
// stays: a suggestion running meanwhile may still read its texts.
void Dictionary::RemoveFileWords(const char* buffer, size_t n) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t to = from + n + 1;
  std::lock_guard<CheckLock> guard(mutex_);
  ChangeScope change(this, kMayMisread);
  wordStore_.RemoveWithin(buffer, buffer + n + 1);
  auto in_buffer = [&](const char* text) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    return at >= from && at < to;
  };
  for (std::vector<const char*>& bucket : phoneticBuckets_) {
    bucket.erase(std::remove_if(bucket.begin(), bucket.end(), in_buffer), bucket.end());
  }
  phoneticPending_.erase(
      std::remove_if(phoneticPending_.begin(), phoneticPending_.end(), in_buffer),
      phoneticPending_.end());
}

int Dictionary::LoadWordList(const std::string& path) {
  if (backgroundLoadRunning_) return 0;
  {
    std::lock_guard<CheckLock> guard(mutex_);
    progressCallback_ = nullptr;
  }
  return ReadWordList(path, nullptr, nullptr);
}

bool Dictionary::StartBackgroundLoad(const std::string& path, void* object,
                                     ProgressCallback progress, LoadFinishedCallback finished) {
  std::lock_guard<std::mutex> guard(loaderMutex_);
  if (backgroundLoadRunning_) return false;
  JoinLoader();  // a finished load's thread
  {
    std::lock_guard<CheckLock> lock(mutex_);
    progressCallback_ = progress;
  }
  backgroundLoadRunning_ = true;
  suppressCallbacks_ = false;
  loaderObject_ = object;
  try {
    loaderThread_ = std::thread([this, path, object, progress, finished] {
      ReadWordList(path, object, progress);
      if (finished != nullptr && !suppressCallbacks_) finished(object);
      backgroundLoadRunning_ = false;
    });
  } catch (...) {  // no thread, or no memory for the path's copy
    loaderObject_ = nullptr;
    backgroundLoadRunning_ = false;
    LogLoadFailure(path);
    return false;
  }
  return true;
}

void Dictionary::WaitForBackgroundLoad(void* object) {
  std::lock_guard<std::mutex> guard(loaderMutex_);
  if (loaderObject_ != object || !loaderThread_.joinable()) return;
  suppressCallbacks_ = true;
  JoinLoader();
}

// REQUIRES: loaderMutex_ held.
void Dictionary::JoinLoader() {
  if (loaderThread_.joinable()) loaderThread_.join();
  loaderObject_ = nullptr;
}

void Dictionary::NoteListRead(const ListEncoding& encoding) {
  std::lock_guard<CheckLock> guard(mutex_);
  if (encoding.directive) listDirective_ = true;
  // A list of ASCII only says nothing of a charset, unless it names one.
  if (encoding.ascii && encoding.declared.empty()) return;
  if (listCharset_.empty()) {
    listCharset_ = encoding.charset;
  } else if (!platform::SameCharset(listCharset_, encoding.charset)) {
    listCharset_ = "utf-8";  // lists of several charsets: saved as UTF-8
  }
}

std::string Dictionary::SaveCharset() {
  std::lock_guard<CheckLock> guard(mutex_);
  return listCharset_.empty() ? platform::SystemCharsetName() : listCharset_;
}

bool Dictionary::SaveWordList(const std::string& path, int separator) {
  // A failed save leaves the file that stood there (platform::WholeFileWriter).
  platform::WholeFileWriter file;
  if (!file.Open(path)) return false;
  const char* end = separator == 0 ? "\0" : "\r\n";
  const size_t end_length = separator == 0 ? 1 : 2;
  std::string out;
  bool directive;
  {
    std::lock_guard<CheckLock> guard(mutex_);
    directive = listDirective_;
    for (int n = 0; n < kExactBuckets; ++n) {
      for (size_t k = 0; k < wordStore_.BucketSize(n); ++k) {
        out += wordStore_.TextAt(n, k);
        out.append(end, end_length);
      }
    }
  }
  // In the charset the lists were read in; UTF-8 when a word does not fit.
  std::string charset = SaveCharset();
  if (!unicode::IsAscii(out) && !platform::SameCharset(charset, "utf-8")) {
    std::string converted;
    bool lossy = false;
    if (platform::ConvertCharset(out, "utf-8", charset, &converted, &lossy) && !lossy) {
      out.swap(converted);
    } else {
      charset = "utf-8";
    }
  }
  if (directive) {
    const std::string line = std::string(kListDirective) + " charset=" + charset + "\r\n";
    file.Write(line.data(), line.size());
  }
  file.Write(out.data(), out.size());
  return file.Commit();
}

}  // namespace wordsift
