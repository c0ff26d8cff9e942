// WordStore: the exact-match table of the dictionary. 6000 buckets of word
// references in the order added (bucket n holds the words whose ExactHash is
// n) and the buffers that own every stored text. Each reference carries a
// 64-bit key of its text's normalised form: the exact text itself for up to
// 12 characters (base 39, six to each 32-bit half), a hash flagged in the high
// half for longer texts. A bucket keeps its keys apart from its texts, so a
// search skims 8 bytes a reference and reads a stored text only for a long
// key.
//
// Thread safety: none; the owning Dictionary serialises every call.
#ifndef WORDSIFT_WORD_STORE_H_
#define WORDSIFT_WORD_STORE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "wordsift/folds.h"

namespace wordsift {

// Makes room in `v` for `more` further elements: at least half its room
// again when it must grow, so repeated calls cost amortised linear time.
template <class T>
void GrowFor(std::vector<T>* v, size_t more) {
  const size_t need = v->size() + more;
  if (need > v->capacity()) v->reserve(std::max(need, v->capacity() + v->capacity() / 2));
}

class WordStore {
 public:
  // Key() of a reference's normalised text, in halves.
  struct KeyHalves {
    uint32_t low, high;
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

  // Room for more[n] further references in each bucket n of [first, last):
  // the keys of the range first, then its texts, so that the keys a search
  // skims lie close together. A bucket that must grow grows by half its room
  // at least, so loading any list costs time linear in its size. Throws
  // std::bad_alloc when the memory cannot be had; what was reserved stays.
  void Reserve(int first, int last, const uint32_t* more);
  // Removes every reference whose text lies in [first, last), keeping the
  // others' order. Frees nothing and cannot fail.
  void RemoveWithin(const char* first, const char* last);
  // The texts of bucket n in stored order: NUL-terminated, inside the buffers.
  const std::vector<const char*>& Bucket(int n) const { return texts_[n]; }
  size_t WordCount() const { return wordCount_; }
  size_t BufferCount() const { return buffers_.size(); }

  // Key of a normalised text.
  static uint64_t Key(std::string_view normalised);

  // Tests only: the next `passes` calls of NewBuffer and Reserve succeed,
  // the one after them throws std::bad_alloc (once); a negative value
  // disarms. Process-wide.
  static void FailAllocationAfter(int passes);

 private:
  std::vector<std::vector<KeyHalves>> keys_;     // bucket n's keys, stored order
  std::vector<std::vector<const char*>> texts_;  // their texts, same order
  std::vector<std::unique_ptr<char[]>> buffers_;
  size_t wordCount_ = 0;
  size_t longestNormal_ = 0;  // no longer normalised text is stored
};

}  // namespace wordsift

#endif  // WORDSIFT_WORD_STORE_H_
