#include "wordsift/word_store.h"

#include <cstring>
#include <string>

namespace wordsift {

namespace {

constexpr size_t kInitialBufferRoom = 100;
constexpr size_t kBufferGrowth = 30;
constexpr uint32_t kFnvBasis = 2166136261u, kFnvPrime = 16777619u;
constexpr uint64_t kLongKey = 1ull << 63;
constexpr size_t kExactKeyLength = 10;  // 6 bits a character

// 1..38 for the bytes a normalised text holds.
struct KeyCodes {
  uint8_t code[256];
  constexpr KeyCodes() : code() {
    for (int c = 'a'; c <= 'z'; ++c) code[c] = static_cast<uint8_t>(c - 'a' + 1);
    for (int c = '0'; c <= '9'; ++c) code[c] = static_cast<uint8_t>(c - '0' + 27);
    code[static_cast<unsigned char>('\'')] = 37;
    code[static_cast<unsigned char>('-')] = 38;
  }
};
constexpr KeyCodes kKeyCodes{};

// Builds Key() one normalised byte at a time: the codes packed into two
// 32-bit halves (5 characters each), and a hash for texts that overflow.
struct KeyBuilder {
  uint32_t low = 0, high = 0, hash = kFnvBasis;
  uint32_t length = 0;
  void Add(char n) {
    unsigned char c = static_cast<unsigned char>(n);
    if (length < 5) {
      low = (low << 6) | kKeyCodes.code[c];
    } else {
      high = (high << 6) | kKeyCodes.code[c];
    }
    hash = (hash ^ c) * kFnvPrime;
    ++length;
  }
  uint64_t Key() const {
    if (length > kExactKeyLength)
      return kLongKey | (static_cast<uint64_t>(hash) << 8) | (length & 255);
    return (static_cast<uint64_t>(high) << 32) | low;
  }
};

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

uint64_t WordStore::Key(std::string_view normalised) {
  KeyBuilder key;
  for (char c : normalised) key.Add(c);
  return key.Key();
}

WordStore::WordStore() : buckets_(kExactBuckets) { buffers_.reserve(kInitialBufferRoom); }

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

WordStore::Placement WordStore::Place(const char* text, size_t length) {
  // ExactHash of the raw text and the exact key of its normalised form in one
  // pass; the hash of a long normalised form in a second pass.
  uint32_t sum = 0, low = 0, high = 0, normal_length = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    sum += static_cast<uint32_t>(kByteTables.foldUp[c]) << (i % 32);
    unsigned char n = static_cast<unsigned char>(kByteTables.normal[c]);
    if (n == 0) continue;
    if (normal_length < 5) {
      low = (low << 6) | kKeyCodes.code[n];
    } else {
      high = (high << 6) | kKeyCodes.code[n];
    }
    ++normal_length;
  }
  if (normal_length > kExactKeyLength) {
    KeyBuilder key;
    for (size_t i = 0; i < length; ++i) {
      char n = kByteTables.normal[static_cast<unsigned char>(text[i])];
      if (n != 0) key.Add(n);
    }
    uint64_t k = key.Key();
    low = static_cast<uint32_t>(k), high = static_cast<uint32_t>(k >> 32);
  }
  return Placement{sum % kExactBuckets, low, high, normal_length};
}

void WordStore::Prefetch(const Placement& placement) const {
  const std::vector<Entry>& bucket = buckets_[placement.bucket];
  __builtin_prefetch(bucket.data() + bucket.size(), 1);
}

void WordStore::Append(const char* text, const Placement& placement) {
  buckets_[placement.bucket].push_back(Entry{text, placement.keyLow, placement.keyHigh});
  ++wordCount_;
  if (placement.normalLength > longestNormal_) longestNormal_ = placement.normalLength;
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
  const size_t n = w.size();
  if (n > longestNormal_) return false;
  // ExactHash and the key of a normalised text: codes packed five to a half,
  // the hash only for a text too long for an exact key.
  uint32_t sum = 0, low = 0, high = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(w.data());
  for (size_t i = 0; i < n; ++i) {
    sum += static_cast<uint32_t>(kByteTables.foldUp[p[i]]) << (i % 32);
  }
  const bool exact = n <= kExactKeyLength;
  if (exact) {
    for (size_t i = 0; i < n && i < 5; ++i) low = (low << 6) | kKeyCodes.code[p[i]];
    for (size_t i = 5; i < n; ++i) high = (high << 6) | kKeyCodes.code[p[i]];
  } else {
    const uint64_t key = WordStore::Key(w);
    low = static_cast<uint32_t>(key), high = static_cast<uint32_t>(key >> 32);
  }
  for (const Entry& e : buckets_[sum % kExactBuckets]) {
    if (e.keyLow != low || e.keyHigh != high) continue;
    // A short key is the text itself; a long one is a hash to confirm.
    if (exact || NormalEquals(e.text, w)) return true;
  }
  return false;
}

}  // namespace wordsift
