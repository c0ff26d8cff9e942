// WordStore: the exact-match table of the dictionary. 6000 buckets of word
// references in the order added (bucket n holds the words whose ExactHash is
// n) and the buffers that own every stored text. Beside the buckets it keeps
// a count of stored texts per normalised form, for the words whose normalised
// form lies in the same bucket as the raw text; that is exactly the set of
// words a bucket search can find, so ContainsNormalised answers the bucket
// search in one hash probe.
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
  WordStore();
  ~WordStore();
  WordStore(const WordStore&) = delete;
  WordStore& operator=(const WordStore&) = delete;

  // A new buffer of `size` bytes that lives as long as the store.
  char* NewBuffer(size_t size);
  // Copies `word` into a buffer of its own and returns the NUL-terminated copy.
  const char* CopyWord(std::string_view word);

  // Appends the reference (a NUL-terminated text inside one of the buffers)
  // to bucket `hash`. REQUIRES: hash == ExactHash(text).
  void Append(const char* text, size_t length, int hash);

  // Removes the first reference of bucket ExactHash(w) whose text equals w
  // byte for byte; later ones move up. Returns whether one was removed.
  bool RemoveFirst(std::string_view w);

  // True when some text in bucket ExactHash(w), normalised, equals w.
  // REQUIRES: w is normalised.
  bool ContainsNormalised(std::string_view w) const;

  const std::vector<const char*>& Bucket(int n) const { return buckets_[n]; }
  size_t WordCount() const { return wordCount_; }
  size_t BufferCount() const { return buffers_.size(); }

 private:
  class NormalIndex;

  std::vector<std::vector<const char*>> buckets_;
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::unique_ptr<NormalIndex> index_;
  size_t wordCount_ = 0;
  size_t longestSearchable_ = 0;  // longest normalised text counted in index_
};

}  // namespace wordsift

#endif  // WORDSIFT_WORD_STORE_H_
