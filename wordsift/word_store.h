// WordStore: the exact-match table of the dictionary. 6000 buckets of word
// references in the order added (bucket n holds the words whose ExactHash is
// n) and the buffers that own every stored text. Each reference carries a
// 64-bit key of its text's normalised form: the exact text itself for up to
// 12 ASCII characters (base 39, six to each 32-bit half), a hash flagged in
// the high half for longer texts and texts beyond ASCII. A bucket keeps its keys apart from its texts, so a
// search skims 8 bytes a reference and reads a stored text only for a long
// key.
//
// A bucket's references live in a block that never moves: a bucket that
// outgrows its block gets one twice as large and the old block is kept
// until the store ends, so that a search may read without the lock.
//
// Thread safety: the owning Dictionary serialises every change and every
// call but ContainsNormalised, which may run on any thread at any time: it
// sees each append whole or not at all, and a search that overlaps a
// removal (RemoveFirst, RemoveWithin) may miss a reference, so the owner
// tells such searches apart (a sequence count around each removal). Every
// value a search reads is loaded with acquire ordering (a plain load on x86),
// so that the owner's check of its count after the search follows them.
#ifndef WORDSIFT_WORD_STORE_H_
#define WORDSIFT_WORD_STORE_H_

#include <algorithm>
#include <atomic>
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

// 1..38 for the bytes a normalised text holds: the digits of a short key.
struct KeyCodes {
  uint8_t code[256];
  constexpr KeyCodes() : code() {
    for (int c = 'a'; c <= 'z'; ++c) code[c] = static_cast<uint8_t>(c - 'a' + 1);
    for (int c = '0'; c <= '9'; ++c) code[c] = static_cast<uint8_t>(c - '0' + 27);
    code[static_cast<unsigned char>('\'')] = 37;
    code[static_cast<unsigned char>('-')] = 38;
  }
};
inline constexpr KeyCodes kKeyCodes{};

class WordStore {
 public:
  // An exact key packs a text's codes six to each 32-bit half in base 39.
  static constexpr uint32_t kKeyBase = 39;
  static constexpr size_t kHalfKeyLength = 6;
  static constexpr size_t kExactKeyLength = 2 * kHalfKeyLength;

  WordStore();
  ~WordStore();
  WordStore(const WordStore&) = delete;
  WordStore& operator=(const WordStore&) = delete;

  // A new buffer of `size` bytes that lives as long as the store.
  char* NewBuffer(size_t size);
  // Takes `buffer` (made with new char[]) as one of the store's buffers.
  char* AdoptBuffer(std::unique_ptr<char[]> buffer);
  // A new buffer of `size` bytes in place of `old` (one of the store's, to
  // which nothing may refer yet); throws std::bad_alloc, keeping `old`.
  char* ReplaceBuffer(const char* old, size_t size);
  // Copies `word` into a buffer of its own and returns the NUL-terminated copy.
  const char* CopyWord(std::string_view word);

  // What Append needs to know of a text, computed apart so that a batch of
  // words can be measured first and their buckets fetched ahead.
  struct Placement {
    uint32_t bucket;  // ExactHash of the raw text
    uint32_t keyLow, keyHigh;
    uint32_t normalLength;
  };
  // A text beyond ASCII is placed by its normalised form (bucket and key);
  // an ASCII text as ever: its bucket is ExactHash of the raw text.
  static Placement Place(const char* text, size_t length);
  void Prefetch(const Placement& placement) const;
  // Where a normalised text is searched for: its bucket and its key.
  struct Probe {
    uint32_t bucket, keyLow, keyHigh;
    bool exact;  // the key is the text itself
  };
  static Probe ProbeOf(std::string_view w);
  // Builds ProbeOf(w) one byte of w at a time, in order, while w itself is
  // being made (ExactHash and the short key in the same pass).
  class ProbeBuilder {
   public:
    void Add(char c) {
      const unsigned char u = static_cast<unsigned char>(c);
      sum_ += static_cast<uint32_t>(kByteTables.foldUp[u]) << (length_ % 32);
      if (length_ < kHalfKeyLength) {
        low_ = low_ * kKeyBase + kKeyCodes.code[u];
      } else if (length_ < kExactKeyLength) {
        high_ = high_ * kKeyBase + kKeyCodes.code[u];
      }
      ++length_;
    }
    // REQUIRES: every byte of w was added, in order; w is ASCII (a text
    // beyond ASCII is probed by ProbeOf).
    Probe Done(std::string_view w) const;

   private:
    uint32_t sum_ = 0, low_ = 0, high_ = 0;
    size_t length_ = 0;
  };
  // Fetch ahead what ContainsNormalised(w, probe) reads: the first
  // references of its bucket; for a text too long for an exact key, the
  // texts whose keys match (once the bucket has been fetched). Any thread.
  // REQUIRES: probe == ProbeOf(w).
  void PrefetchBucket(std::string_view w, const Probe& probe) const;
  void PrefetchTexts(std::string_view w, const Probe& probe) const;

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
  // REQUIRES: probe == ProbeOf(w).
  bool ContainsNormalised(std::string_view w, const Probe& probe) const;

  // Room for more[n] further references in each bucket n of [first, last),
  // in one arena: the keys of the range first, then its texts, so that the
  // keys a search skims lie close together. A bucket that must grow at
  // least doubles its room, so loading any list costs time linear in its
  // size. Throws std::bad_alloc when the memory cannot be had; then nothing
  // changes.
  void Reserve(int first, int last, const uint32_t* more);
  // Appending a batch of references from several threads at once, each
  // bucket's in the order given. BeginAppend gives every bucket n room for
  // more[n] further references (as Reserve, which may throw std::bad_alloc
  // before anything changes) and notes where each bucket's batch begins.
  // AppendPending then writes each reference of the batch past its bucket's
  // size; threads may write at once when each keeps to its own range of
  // buckets. EndAppend, once every reference is
  // written, moves the sizes on, so that a search sees a bucket's batch from
  // its first reference on. REQUIRES: the owner's lock held throughout by
  // the thread that calls BeginAppend and EndAppend.
  void BeginAppend(const uint32_t* more);
  void AppendPending(const char* text, const Placement& p) {
    const auto relaxed = std::memory_order_relaxed;
    Block* block = buckets_[p.bucket].load(relaxed);
    const uint32_t at = cursors_[p.bucket]++;
    block->keys()[at].low.store(p.keyLow, relaxed);
    block->keys()[at].high.store(p.keyHigh, relaxed);
    block->texts[at].store(text, relaxed);
  }
  // `count` references in all, the longest `longestNormal` bytes normalised.
  void EndAppend(size_t count, uint32_t longestNormal);
  // Removes every reference whose text lies in [first, last), keeping the
  // others' order. Frees nothing and cannot fail.
  void RemoveWithin(const char* first, const char* last);
  // The texts of bucket n in stored order: NUL-terminated, inside the buffers.
  size_t BucketSize(int n) const;
  const char* TextAt(int n, size_t k) const;
  size_t WordCount() const { return wordCount_; }
  size_t BufferCount() const { return buffers_.size(); }

  // Key of a normalised text.
  static uint64_t Key(std::string_view normalised);

  // Tests only: the next `passes` calls of NewBuffer and Reserve succeed,
  // the one after them throws std::bad_alloc (once); a negative value
  // disarms. Process-wide.
  static void FailAllocationAfter(int passes);

 private:
  // A key whose halves are read while the bucket may change.
  struct SharedKey {
    std::atomic<uint32_t> low, high;
  };
  // A bucket's room: keys and texts of `capacity` references, the first
  // `size` in use (written after them). Once outgrown, a block no longer
  // changes. The keys follow the block in the same allocation, so that a
  // search finds the size and the first keys together; the texts lie in the
  // same arena. Blocks are carved from arenas that live as long as the
  // store, one arena for every block that a Reserve call makes.
  struct Block {
    size_t capacity = 0;
    std::atomic<size_t> size{0};
    std::atomic<const char*>* texts = nullptr;
    SharedKey* keys() { return reinterpret_cast<SharedKey*>(this + 1); }
    const SharedKey* keys() const { return reinterpret_cast<const SharedKey*>(this + 1); }
  };
  static Placement PlaceBeyondAscii(std::string_view text);
  // The room a bucket of `capacity` grows to when it must hold `need`.
  static size_t GrownCapacity(size_t capacity, size_t need);
  // New blocks of the given capacities, in one arena of the store.
  // Throws std::bad_alloc, changing nothing.
  void NewBlocks(const size_t* capacities, size_t count, Block** blocks);
  // Gives each bucket n of [first, last) room for more[n] further
  // references (more may be read from first to last only).
  void ReserveRange(int first, int last, const uint32_t* more);
  // Copies bucket n's references into `block` and publishes it.
  void Install(int n, Block* block);
  static void CopyReference(const Block& source, size_t from, Block* target, size_t to);
  Block* BlockOf(int n) const { return buckets_[n].load(std::memory_order_acquire); }

  std::unique_ptr<std::atomic<Block*>[]> buckets_;
  std::vector<uint32_t> cursors_;  // while a batch is appended: each bucket's next slot
  std::vector<std::unique_ptr<char[]>> arenas_;  // every block, in use or outgrown
  std::vector<std::unique_ptr<char[]>> buffers_;
  size_t wordCount_ = 0;
  std::atomic<size_t> longestNormal_{0};  // no longer normalised text is stored
};

}  // namespace wordsift

#endif  // WORDSIFT_WORD_STORE_H_
