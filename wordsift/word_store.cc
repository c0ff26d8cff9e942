#include "wordsift/word_store.h"

#include <cstring>
#include <string>

namespace wordsift {

namespace {

constexpr size_t kInitialBucketRoom = 120;
constexpr size_t kInitialBufferRoom = 100;
constexpr size_t kBufferGrowth = 30;
constexpr size_t kArenaChunk = 64 * 1024;

uint32_t TextHash(std::string_view text) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

}  // namespace

// Open-addressing multiset of normalised texts: how many searchable stored
// words have each normalised form. Keys point into the store's buffers or
// into the index's own arena; slots are never freed (a count of 0 is absent).
class WordStore::NormalIndex {
 public:
  NormalIndex() : slots_(1u << 16) {}

  // `stable` is a text equal to `key` that lives as long as the store, or
  // null to have the index keep its own copy when the key is new.
  void Add(std::string_view key, const char* stable) {
    uint32_t hash = TextHash(key);
    Slot* slot = Find(key, hash);
    if (slot->text == nullptr) {
      slot->text = stable != nullptr ? stable : Keep(key);
      slot->length = static_cast<uint32_t>(key.size());
      slot->hash = hash;
      if (++used_ * 2 > slots_.size()) Grow();
      slot = Find(key, hash);
    }
    ++slot->count;
  }

  void Remove(std::string_view key) {
    Slot* slot = Find(key, TextHash(key));
    if (slot->text != nullptr && slot->count > 0) --slot->count;
  }

  bool Contains(std::string_view key) const {
    const Slot* slot = const_cast<NormalIndex*>(this)->Find(key, TextHash(key));
    return slot->text != nullptr && slot->count > 0;
  }

 private:
  struct Slot {
    const char* text = nullptr;
    uint32_t length = 0;
    uint32_t hash = 0;
    uint32_t count = 0;
  };

  Slot* Find(std::string_view key, uint32_t hash) {
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.text == nullptr) return &s;
      if (s.hash == hash && s.length == key.size() &&
          std::memcmp(s.text, key.data(), key.size()) == 0) {
        return &s;
      }
    }
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.text == nullptr) continue;
      size_t i = s.hash & mask;
      while (slots_[i].text != nullptr) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  const char* Keep(std::string_view key) {
    if (key.size() + 1 > arenaLeft_) {
      size_t size = key.size() + 1 > kArenaChunk ? key.size() + 1 : kArenaChunk;
      arena_.emplace_back(new char[size]);
      arenaNext_ = arena_.back().get();
      arenaLeft_ = size;
    }
    char* out = arenaNext_;
    std::memcpy(out, key.data(), key.size());
    out[key.size()] = '\0';
    arenaNext_ += key.size() + 1;
    arenaLeft_ -= key.size() + 1;
    return out;
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  std::vector<std::unique_ptr<char[]>> arena_;
  char* arenaNext_ = nullptr;
  size_t arenaLeft_ = 0;
};

WordStore::WordStore() : buckets_(kExactBuckets), index_(new NormalIndex) {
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

void WordStore::Append(const char* text, size_t length, int hash) {
  buckets_[hash].push_back(text);
  ++wordCount_;
  std::string_view raw(text, length);
  std::string normal;
  NormaliseWordInto(raw, &normal);
  if (normal == raw) {
    index_->Add(raw, text);
  } else if (ExactHash(normal) == hash) {
    index_->Add(normal, nullptr);
  } else {
    return;
  }
  if (normal.size() > longestSearchable_) longestSearchable_ = normal.size();
}

bool WordStore::RemoveFirst(std::string_view w) {
  const int hash = ExactHash(w);
  std::vector<const char*>& bucket = buckets_[hash];
  for (auto it = bucket.begin(); it != bucket.end(); ++it) {
    if (std::strlen(*it) == w.size() && std::memcmp(*it, w.data(), w.size()) == 0) {
      bucket.erase(it);
      --wordCount_;
      // Uncount it the way Append counted it.
      std::string normal = NormaliseWord(w);
      if (normal == w || ExactHash(normal) == hash) index_->Remove(normal);
      return true;
    }
  }
  return false;
}

bool WordStore::ContainsNormalised(std::string_view w) const {
  return w.size() <= longestSearchable_ && index_->Contains(w);
}

}  // namespace wordsift
