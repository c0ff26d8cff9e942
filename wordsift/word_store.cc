#include "wordsift/word_store.h"

#include <cstring>
#include <string>

namespace wordsift {

namespace {

constexpr size_t kInitialBucketRoom = 120;
constexpr size_t kInitialBufferRoom = 100;
constexpr size_t kBufferGrowth = 30;
constexpr uint32_t kFnvBasis = 2166136261u, kFnvPrime = 16777619u;

// The normalised form of a byte, or 0 when normalisation drops it.
inline char NormalByte(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'' || c == '-') return c;
  return 0;
}

// Whether the stored text, normalised, equals w.
bool NormalEquals(const char* stored, std::string_view w) {
  size_t k = 0;
  for (; *stored != '\0'; ++stored) {
    char c = NormalByte(*stored);
    if (c == 0) continue;
    if (k == w.size() || w[k] != c) return false;
    ++k;
  }
  return k == w.size();
}

}  // namespace

uint32_t WordStore::Fingerprint(std::string_view normalised) {
  uint32_t h = kFnvBasis;  // FNV-1a
  for (char c : normalised) h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return h;
}

WordStore::WordStore() : buckets_(kExactBuckets) {
  for (auto& bucket : buckets_) bucket.reserve(kInitialBucketRoom);
  buffers_.reserve(kInitialBufferRoom);
}

WordStore::~WordStore() = default;

char* WordStore::NewBuffer(size_t size) {
  if (buffers_.size() == buffers_.capacity()) buffers_.reserve(buffers_.size() + kBufferGrowth);
  buffers_.emplace_back(new char[size]);
  return buffers_.back().get();
}

const char* WordStore::CopyWord(std::string_view word) {
  char* copy = NewBuffer(word.size() + 1);
  std::memcpy(copy, word.data(), word.size());
  copy[word.size()] = '\0';
  return copy;
}

void WordStore::Append(const char* text, size_t length) {
  // ExactHash of the raw text and the fingerprint of its normalised form in
  // one pass.
  uint32_t sum = 0, h = kFnvBasis;
  size_t normal_length = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(FoldUp(c))))
           << (i % 32);
    char n = NormalByte(c);
    if (n != 0) h = (h ^ static_cast<unsigned char>(n)) * kFnvPrime, ++normal_length;
  }
  buckets_[sum % kExactBuckets].push_back(Entry{text, h});
  ++wordCount_;
  if (normal_length > longestNormal_) longestNormal_ = normal_length;
}

bool WordStore::RemoveFirst(std::string_view w) {
  std::vector<Entry>& bucket = buckets_[ExactHash(w)];
  for (auto it = bucket.begin(); it != bucket.end(); ++it) {
    if (std::strlen(it->text) == w.size() && std::memcmp(it->text, w.data(), w.size()) == 0) {
      bucket.erase(it);
      --wordCount_;
      return true;
    }
  }
  return false;
}

bool WordStore::ContainsNormalised(std::string_view w) const {
  if (w.size() > longestNormal_) return false;
  const uint32_t fingerprint = Fingerprint(w);
  for (const Entry& e : buckets_[ExactHash(w)]) {
    if (e.fingerprint == fingerprint && NormalEquals(e.text, w)) return true;
  }
  return false;
}

}  // namespace wordsift
