#include "wordsift/word_store.h"

#include <emmintrin.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

namespace wordsift {

namespace {

constexpr size_t kInitialBufferRoom = 100;
constexpr size_t kBufferGrowth = 30;
constexpr uint32_t kFnvBasis = 2166136261u, kFnvPrime = 16777619u;
// Codes are packed six to a half in base 39, so a half of an exact key stays
// below 39^6 = 3518743761; a long key's high half is this flag and its length.
constexpr uint32_t kLongKeyFlag = 0xF0000000u;
constexpr uint32_t kKeyBase = 39;
constexpr size_t kHalfKeyLength = 6;
constexpr size_t kExactKeyLength = 2 * kHalfKeyLength;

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
// halves, and a hash for texts that overflow them.
struct KeyBuilder {
  uint32_t low = 0, high = 0, hash = kFnvBasis;
  uint32_t length = 0;
  void Add(char n) {
    unsigned char c = static_cast<unsigned char>(n);
    if (length < kHalfKeyLength) {
      low = low * kKeyBase + kKeyCodes.code[c];
    } else {
      high = high * kKeyBase + kKeyCodes.code[c];
    }
    hash = (hash ^ c) * kFnvPrime;
    ++length;
  }
  uint64_t Key() const {
    if (length > kExactKeyLength)
      return (static_cast<uint64_t>(kLongKeyFlag | (length & 0x0FFFFFFFu)) << 32) | hash;
    return (static_cast<uint64_t>(high) << 32) | low;
  }
};

// The first filter of a bucket search, one word per reference.
inline uint32_t Tag(uint32_t keyLow, uint32_t keyHigh) { return keyLow ^ (keyHigh * 0x9E3779B1u); }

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

// The first position at or after `from` whose key is (low, high), or
// keys.size(): two keys compared at a time.
size_t FindKey(const std::vector<WordStore::KeyHalves>& keys, size_t from, uint32_t low,
               uint32_t high) {
  static_assert(sizeof(WordStore::KeyHalves) == 8, "two keys fill 16 bytes");
  const size_t n = keys.size();
  const WordStore::KeyHalves* p = keys.data();
  const __m128i key = _mm_set_epi32(static_cast<int>(high), static_cast<int>(low),
                                    static_cast<int>(high), static_cast<int>(low));
  size_t k = from;
  for (; k + 2 <= n; k += 2) {
    const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(pair, key)));
    if ((equal & 3) == 3) return k;
    if ((equal & 12) == 12) return k + 1;
  }
  if (k < n && p[k].low == low && p[k].high == high) return k;
  return n;
}

}  // namespace

uint64_t WordStore::Key(std::string_view normalised) {
  KeyBuilder key;
  for (char c : normalised) key.Add(c);
  return key.Key();
}

WordStore::WordStore() : keys_(kExactBuckets), texts_(kExactBuckets) {
  buffers_.reserve(kInitialBufferRoom);
}

WordStore::~WordStore() = default;

namespace {

std::atomic<int> allocationsBeforeFault{-1};

// The test switch of FailAllocationAfter: one relaxed load when disarmed.
void AllocationFaultPoint() {
  if (allocationsBeforeFault.load(std::memory_order_relaxed) < 0) return;
  if (allocationsBeforeFault.fetch_sub(1) == 0) throw std::bad_alloc();
}

}  // namespace

void WordStore::FailAllocationAfter(int passes) { allocationsBeforeFault = passes; }

char* WordStore::NewBuffer(size_t size) {
  AllocationFaultPoint();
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
    if (normal_length < kHalfKeyLength) {
      low = low * kKeyBase + kKeyCodes.code[n];
    } else {
      high = high * kKeyBase + kKeyCodes.code[n];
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
  const std::vector<KeyHalves>& keys = keys_[placement.bucket];
  __builtin_prefetch(keys.data() + keys.size(), 1);
  const std::vector<const char*>& texts = texts_[placement.bucket];
  __builtin_prefetch(texts.data() + texts.size(), 1);
}

void WordStore::Reserve(int first, int last, const uint32_t* more) {
  AllocationFaultPoint();
  for (int n = first; n < last; ++n) GrowFor(&keys_[n], more[n]);
  for (int n = first; n < last; ++n) GrowFor(&texts_[n], more[n]);
}

void WordStore::RemoveWithin(const char* first, const char* last) {
  // Pointers into different buffers are compared through integers.
  const uintptr_t from = reinterpret_cast<uintptr_t>(first);
  const uintptr_t to = reinterpret_cast<uintptr_t>(last);
  for (int n = 0; n < kExactBuckets; ++n) {
    std::vector<const char*>& texts = texts_[n];
    std::vector<KeyHalves>& keys = keys_[n];
    size_t kept = 0;
    for (size_t k = 0; k < texts.size(); ++k) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(texts[k]);
      if (at >= from && at < to) continue;
      texts[kept] = texts[k];
      keys[kept] = keys[k];
      ++kept;
    }
    wordCount_ -= texts.size() - kept;
    texts.resize(kept);
    keys.resize(kept);
  }
}

void WordStore::Append(const char* text, const Placement& placement) {
  keys_[placement.bucket].push_back(KeyHalves{placement.keyLow, placement.keyHigh});
  texts_[placement.bucket].push_back(text);
  ++wordCount_;
  if (placement.normalLength > longestNormal_) longestNormal_ = placement.normalLength;
}

bool WordStore::RemoveFirst(std::string_view w) {
  const int n = ExactHash(w);
  std::vector<const char*>& texts = texts_[n];
  for (auto it = texts.begin(); it != texts.end(); ++it) {
    if (std::strlen(*it) == w.size() && std::memcmp(*it, w.data(), w.size()) == 0) {
      keys_[n].erase(keys_[n].begin() + (it - texts.begin()));
      texts.erase(it);
      --wordCount_;
      return true;
    }
  }
  return false;
}

bool WordStore::ContainsNormalised(std::string_view w) const {
  const size_t n = w.size();
  if (n > longestNormal_) return false;
  // ExactHash and the key of a normalised text in one pass: the codes packed
  // into halves, the hash only for a text too long for an exact key.
  uint32_t sum = 0, low = 0, high = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(w.data());
  const bool exact = n <= kExactKeyLength;
  if (exact) {
    size_t i = 0;
    for (; i < n && i < kHalfKeyLength; ++i) {
      sum += static_cast<uint32_t>(kByteTables.foldUp[p[i]]) << i;
      low = low * kKeyBase + kKeyCodes.code[p[i]];
    }
    for (; i < n; ++i) {
      sum += static_cast<uint32_t>(kByteTables.foldUp[p[i]]) << i;
      high = high * kKeyBase + kKeyCodes.code[p[i]];
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      sum += static_cast<uint32_t>(kByteTables.foldUp[p[i]]) << (i % 32);
    }
    const uint64_t key = WordStore::Key(w);
    low = static_cast<uint32_t>(key), high = static_cast<uint32_t>(key >> 32);
  }
  const uint32_t bucket = sum % kExactBuckets;
  const std::vector<KeyHalves>& keys = keys_[bucket];
  for (size_t k = FindKey(keys, 0, low, high); k < keys.size();
       k = FindKey(keys, k + 1, low, high)) {
    // A short key is the text itself; a long one is a hash to confirm.
    if (exact || NormalEquals(texts_[bucket][k], w)) return true;
  }
  return false;
}

}  // namespace wordsift
