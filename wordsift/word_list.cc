// Word-list files: loading on the calling thread or on the background loader
// thread, and saving with NUL or CR LF separators.
#include <cstdio>
#include <new>

#include "wordsift/dictionary.h"

namespace wordsift {

namespace {

// A background load adds this many words per lock, so checks on other
// threads wait at most for one batch.
constexpr size_t kBatchWords = 256;
constexpr uint32_t kProgressStep = 4000;
// Larger files cannot be held in one buffer of a 32-bit process anyway.
constexpr long kLargestFile = 0x40000000L;

inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsWordByte(char c) { return IsLetter(c) || c == '\''; }

// The size of an open file, or -1.
long FileSize(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(file);
  std::rewind(file);
  return size;
}

}  // namespace

struct Dictionary::Batch {
  const char* text[kBatchWords];
  size_t length[kBatchWords];
  size_t count = 0;
};

// AddListedWord for every word of the batch, under one lock. The words are
// placed and their buckets fetched ahead first, so the appends do not wait
// on memory one by one.
void Dictionary::AddBatch(const Batch& batch) {
  WordStore::Placement placement[kBatchWords];
  int phonetic[kBatchWords];
  std::lock_guard<std::mutex> guard(mutex_);
  for (size_t k = 0; k < batch.count; ++k) {
    placement[k] = WordStore::Place(batch.text[k], batch.length[k]);
    phonetic[k] = PhoneticKey(std::string_view(batch.text[k], batch.length[k]));
    wordStore_.Prefetch(placement[k]);
    const std::vector<const char*>& bucket = phoneticBuckets_[phonetic[k]];
    __builtin_prefetch(bucket.data() + bucket.size(), 1);
  }
  for (size_t k = 0; k < batch.count; ++k) {
    std::string_view word(batch.text[k], batch.length[k]);
    if (!firstLoadPending_ && IsCorrectLocked(word)) continue;
    wordStore_.Append(batch.text[k], placement[k]);
    phoneticBuckets_[phonetic[k]].push_back(batch.text[k]);
  }
}

// Reads the file into a buffer of the store and adds every run of letters
// and apostrophes in place. `progress` is null for a load on the host's
// thread. Returns 1 when the file was read, 0 when it could not be opened.
int Dictionary::ReadWordList(const std::string& path, void* object, ProgressCallback progress) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  long size = FileSize(file);
  char* buffer = nullptr;
  if (size >= 0 && size <= kLargestFile) {
    try {
      std::lock_guard<std::mutex> guard(mutex_);
      buffer = wordStore_.NewBuffer(static_cast<size_t>(size) + 1);
    } catch (const std::bad_alloc&) {
      buffer = nullptr;
    }
  }
  if (buffer == nullptr) {
    std::fclose(file);
    return 0;
  }
  // Nothing refers to the buffer until its words are added under the lock,
  // so it is filled and cut into words without the lock.
  const size_t n = std::fread(buffer, 1, static_cast<size_t>(size), file);
  std::fclose(file);
  buffer[n] = '\0';
  auto report = [&](int percentage) {
    if (progress != nullptr && !suppressCallbacks_) progress(percentage, object);
  };
  Batch batch;
  size_t i = 0;
  while (i < n && !stopLoad_) {
    const size_t start = i;
    while (i < n && IsWordByte(buffer[i])) {
      ++i;
      if (progress != nullptr && i % kProgressStep == 0) {
        report(static_cast<int>(static_cast<double>(i) / static_cast<double>(n) * 100.0));
      }
    }
    buffer[i] = '\0';
    batch.text[batch.count] = buffer + start;
    batch.length[batch.count++] = i - start;
    if (batch.count == kBatchWords) {
      AddBatch(batch);
      batch.count = 0;
    }
    while (i < n && !IsLetter(buffer[i])) ++i;
  }
  if (batch.count > 0) AddBatch(batch);
  report(100);
  std::lock_guard<std::mutex> guard(mutex_);
  firstLoadPending_ = false;
  return 1;
}

int Dictionary::LoadWordList(const std::string& path) {
  if (backgroundLoadRunning_) return 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
    progressCallback_ = progress;
  }
  backgroundLoadRunning_ = true;
  suppressCallbacks_ = false;
  loaderObject_ = object;
  loaderThread_ = std::thread([this, path, object, progress, finished] {
    ReadWordList(path, object, progress);
    if (finished != nullptr && !suppressCallbacks_) finished(object);
    backgroundLoadRunning_ = false;
  });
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

bool Dictionary::SaveWordList(const std::string& path, int separator) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const char* end = separator == 0 ? "\0" : "\r\n";
  const size_t end_length = separator == 0 ? 1 : 2;
  std::string out;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (int n = 0; n < kExactBuckets; ++n) {
      for (const WordStore::Entry& e : wordStore_.Bucket(n)) {
        out += e.text;
        out.append(end, end_length);
      }
    }
  }
  bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace wordsift
