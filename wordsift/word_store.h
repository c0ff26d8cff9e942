// WordStore: the exact-match table of the dictionary. 6000 buckets of word
// references in the order added (bucket n holds the words whose ExactHash is
// n) and the buffers that own every stored text. Each reference carries a
// 64-bit key of its text's normalised form: the exact text itself for up to
// 10 characters (6 bits each), a hash with the top bit set for longer texts.
// A search compares keys and reads a stored text only for a long key.
//
// Thread safety: none; the owning Dictionary serialises every call.
#ifndef WORDSIFT_WORD_STORE_H_
#define WORDSIFT_WORD_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "wordsift/folds.h"

namespace wordsift {

class WordStore {
 public:
  // A word reference: a NUL-terminated text inside one of the buffers.
  struct Entry {
    const char* text;
    uint32_t keyLow, keyHigh;  // Key() of the normalised text, in halves
  };

  WordStore();
  ~WordStore();
  WordStore(const WordStore&) = delete;
  WordStore& operator=(const WordStore&) = delete;

  // A new buffer of `size` bytes that lives as long as the store.
  char* NewBuffer(size_t size);
  // Copies `word` into a buffer of its own and returns the NUL-terminated copy.
  const char* CopyWord(std::string_view word);

  // What Append needs to know of a text, computed apart so that a batch of
  // words can be measured first and their buckets fetched ahead.
  struct Placement {
    uint32_t bucket;  // ExactHash of the raw text
    uint32_t keyLow, keyHigh;
    uint32_t normalLength;
  };
  static Placement Place(const char* text, size_t length);
  void Prefetch(const Placement& placement) const;

  // Appends the reference (a NUL-terminated text of `length` bytes inside one
  // of the buffers) to bucket ExactHash(text).
  void Append(const char* text, size_t length) { Append(text, Place(text, length)); }
  // REQUIRES: placement == Place(text, strlen(text)).
  void Append(const char* text, const Placement& placement);

  // Removes the first reference of bucket ExactHash(w) whose text equals w
  // byte for byte; later ones move up. Returns whether one was removed.
  bool RemoveFirst(std::string_view w);

  // True when some text in bucket ExactHash(w), normalised, equals w.
  // REQUIRES: w is normalised.
  bool ContainsNormalised(std::string_view w) const;

  // Room for `more` further references in bucket n.
  void Reserve(int n, size_t more) {
    if (more != 0) buckets_[n].reserve(buckets_[n].size() + more);
  }
  const std::vector<Entry>& Bucket(int n) const { return buckets_[n]; }
  size_t WordCount() const { return wordCount_; }
  size_t BufferCount() const { return buffers_.size(); }

  // Key of a normalised text.
  static uint64_t Key(std::string_view normalised);

 private:
  std::vector<std::vector<Entry>> buckets_;
  std::vector<std::unique_ptr<char[]>> buffers_;
  size_t wordCount_ = 0;
  size_t longestNormal_ = 0;  // no longer normalised text is stored
};

}  // namespace wordsift

#endif  // WORDSIFT_WORD_STORE_H_
