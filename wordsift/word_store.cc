/*
 * Stores word references in hash buckets and answers whether a normalised word is among them.
 * Adding a text goes from Place, which derives bucket and key, to Append, which fills the slot
 * past the bucket's size and then raises the size with a release store; a search derives the same
 * values through ProbeOf and skims the keys. Place, KeyBuilder and ProbeBuilder must therefore
 * compute matching sums and keys, or stored words stop being found. Blocks are filled before they
 * are published and freed only with the store, so a search keeps reading whichever block it
 * loaded. Changes rely on the owner's lock; only the searches and their prefetches pair with the
 * atomics from other threads.
 */
#include "wordsift/word_store.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "wordsift/unicode.h"

namespace wordsift {

namespace {

// Room in buffers_ grows in fixed steps: the first 100 buffers fit, the 101st raises the room to
// 130.
constexpr size_t kInitialBufferRoom = 100;
constexpr size_t kBufferGrowth = 30;
constexpr uint32_t kFnvBasis = 2166136261u, kFnvPrime = 16777619u;
// A half of an exact key stays below 39^6 = 3518743761; a long key's high
// half is this flag and its length.
constexpr uint32_t kLongKeyFlag = 0xF0000000u;
constexpr uint32_t kKeyBase = WordStore::kKeyBase;
constexpr size_t kHalfKeyLength = WordStore::kHalfKeyLength;
constexpr size_t kExactKeyLength = WordStore::kExactKeyLength;

// Builds Key() one normalised byte at a time: the codes packed into two
// halves, and a hash for texts that overflow them.
struct KeyBuilder {
  // Codes of normalised bytes start at 1, so no digit is zero and texts of different lengths get
  // different numbers: "a" packs to 1, "aa" to 1 * 39 + 1 = 40, and "cat" to (3 * 39 + 1) * 39 +
  // 20 = 4622.
  uint32_t low = 0, high = 0, hash = kFnvBasis;
  uint32_t length = 0;
  unsigned char high_bits = 0;  // a byte above 127: the key is a hash
  void Add(char n) {
    unsigned char c = static_cast<unsigned char>(n);
    high_bits |= c;
    if (length < kHalfKeyLength) {
      low = low * kKeyBase + kKeyCodes.code[c];
    } else {
      // Past twelve bytes this wraps round, which does no harm: Key() then ignores both halves and
      // uses the hash.
      high = high * kKeyBase + kKeyCodes.code[c];
    }
    // One FNV-1a step: exclusive-or first, then multiply, modulo 2^32.
    hash = (hash ^ c) * kFnvPrime;
    ++length;
  }
  uint64_t Key() const {
    // Hashed keys cannot equal exact ones: the largest exact half is 3518743760, below the flag's
    // 4026531840. A 13-byte text gets the high half 0xF000000D, so hashed keys also differ
    // whenever their lengths do.
    if (length > kExactKeyLength || high_bits >= 0x80)
      return (static_cast<uint64_t>(kLongKeyFlag | (length & 0x0FFFFFFFu)) << 32) | hash;
    return (static_cast<uint64_t>(high) << 32) | low;
  }
};

// NormalEquals for a stored text beyond ASCII. Kept out of line, so that
// the searches' atomic loads stay apart from its string code.
__attribute__((noinline)) bool NormalEqualsBeyondAscii(const char* stored, std::string_view w) {
  std::string normal;
  unicode::AppendNormalised(stored, &normal);
  return normal == w;
}

// Whether the stored text, normalised, equals w.
bool NormalEquals(const char* stored, std::string_view w) {
  // Looks for a byte beyond ASCII before comparing, because such a text must be normalised as a
  // whole and not byte by byte.
  for (const char* at = stored; *at != '\0'; ++at) {
    if (static_cast<unsigned char>(*at) >= 0x80) return NormalEqualsBeyondAscii(stored, w);
  }
  size_t k = 0;
  for (const char* at = stored; *at != '\0'; ++at) {
    char c = NormalByte(*at);
    // A zero means that normalising drops this byte, so it takes up no position in w.
    if (c == 0) continue;
    if (k == w.size() || w[k] != c) return false;
    ++k;
  }
  // Stored text that ends early is only a prefix of w, which is no match; an empty w matches a
  // text that normalises to nothing.
  return k == w.size();
}

}  // namespace

uint64_t WordStore::Key(std::string_view normalised) {
  KeyBuilder key;
  for (char c : normalised) key.Add(c);
  return key.Key();
}

WordStore::WordStore() : buckets_(new std::atomic<Block*>[kExactBuckets]) {
  // Each bucket needs its null: the other methods take a null pointer to mean a bucket with no
  // block yet.
  for (int n = 0; n < kExactBuckets; ++n) buckets_[n].store(nullptr, std::memory_order_relaxed);
  buffers_.reserve(kInitialBufferRoom);
}

// Blocks and keys hold only trivially destructible members, so freeing the arenas as plain char
// arrays is enough. No search may still be running.
WordStore::~WordStore() = default;

namespace {

std::atomic<int> allocationsBeforeFault{-1};

// The test switch of FailAllocationAfter: one relaxed load when disarmed.
void AllocationFaultPoint() {
  if (allocationsBeforeFault.load(std::memory_order_relaxed) < 0) return;
  // The call that finds 0 throws and leaves -1, which disarms the switch. After
  // FailAllocationAfter(2) the calls find 2, 1 and 0, so the third one throws.
  if (allocationsBeforeFault.fetch_sub(1) == 0) throw std::bad_alloc();
}

}  // namespace

void WordStore::FailAllocationAfter(int passes) { allocationsBeforeFault = passes; }

char* WordStore::NewBuffer(size_t size) {
  AllocationFaultPoint();
  // Room is made before the allocation below: emplace_back receives a raw pointer, which would
  // leak if the vector had to grow and that failed.
  if (buffers_.size() == buffers_.capacity()) buffers_.reserve(buffers_.size() + kBufferGrowth);
  buffers_.emplace_back(new char[size]);
  return buffers_.back().get();
}

char* WordStore::AdoptBuffer(std::unique_ptr<char[]> buffer) {
  AllocationFaultPoint();
  // If growing throws, the parameter still owns the buffer and frees it, so the caller has lost it
  // either way.
  if (buffers_.size() == buffers_.capacity()) buffers_.reserve(buffers_.size() + kBufferGrowth);
  buffers_.push_back(std::move(buffer));
  return buffers_.back().get();
}

char* WordStore::ReplaceBuffer(const char* old, size_t size) {
  AllocationFaultPoint();
  // Searches from the newest buffer back, so a recently made one is found quickly. When `old` is
  // not among the buffers, a further buffer is added instead.
  for (size_t k = buffers_.size(); k-- > 0;) {
    if (buffers_[k].get() != old) continue;
    // The new array is allocated before reset() frees the old one, so a failed allocation leaves
    // `old` in place.
    buffers_[k].reset(new char[size]);
    return buffers_[k].get();
  }
  return NewBuffer(size);
}

const char* WordStore::CopyWord(std::string_view word) {
  char* copy = NewBuffer(word.size() + 1);
  std::memcpy(copy, word.data(), word.size());
  copy[word.size()] = '\0';
  return copy;
}

// A text beyond ASCII is placed by its normalised form: its bucket is that
// form's ExactHash (so every spelling of its letters' case meets in one
// bucket) and its key is a hash.
WordStore::Placement WordStore::PlaceBeyondAscii(std::string_view text) {
  std::string normal;
  unicode::AppendNormalised(text, &normal);
  const uint64_t k = Key(normal);
  return Placement{static_cast<uint32_t>(ExactHash(normal)), static_cast<uint32_t>(k),
                   static_cast<uint32_t>(k >> 32), static_cast<uint32_t>(normal.size())};
}

// The bucket comes from all the raw bytes, the key only from those that normalising keeps. For a
// byte beyond ASCII everything gathered here is discarded and PlaceBeyondAscii starts again.
WordStore::Placement WordStore::Place(const char* text, size_t length) {
  // ExactHash of the raw text and the exact key of its normalised form in one
  // pass; the hash of a long normalised form in a second pass.
  uint32_t sum = 0, low = 0, high = 0, normal_length = 0;
  unsigned char high_bits = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    high_bits |= c;
    // The shift follows the raw position i, so dropped bytes still move the later ones.
    // ProbeBuilder::Add shifts by the position in the normalised text, and the two sums agree when
    // nothing is dropped. Overflow wraps modulo 2^32 in both.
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
  if (high_bits >= 0x80) return PlaceBeyondAscii(std::string_view(text, length));
  // Thirteen or more kept bytes have overflowed `high`, so both halves are replaced by the flagged
  // hash that Key() gives for the same normalised text.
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

// Fetches for writing the slots that Append fills next. In a full block these addresses lie past
// its room, which is harmless because a prefetch does not fault.
void WordStore::Prefetch(const Placement& placement) const {
  const Block* block = buckets_[placement.bucket].load(std::memory_order_relaxed);
  if (block == nullptr) return;
  const size_t size = block->size.load(std::memory_order_relaxed);
  __builtin_prefetch(block->keys() + size, 1);
  __builtin_prefetch(block->texts + size, 1);
}

void WordStore::PrefetchBucket(std::string_view w, const Probe& probe) const {
  // ContainsNormalised rejects such a word before it touches the bucket, so fetching would be
  // wasted.
  if (w.size() > longestNormal_.load(std::memory_order_relaxed)) return;
  const Block* block = buckets_[probe.bucket].load(std::memory_order_relaxed);
  if (block == nullptr) return;
  // The size and the first keys, and the keys of an average bucket after them.
  const char* at = reinterpret_cast<const char*>(block);
  // Only the block's address is used, so this does not wait for its memory. With a 24-byte header,
  // as is usual on 64-bit platforms, 192 bytes cover the header and 21 keys, fewer if the block
  // starts inside a cache line.
  __builtin_prefetch(at);
  __builtin_prefetch(at + 64);
  __builtin_prefetch(at + 128);
}

void WordStore::PrefetchTexts(std::string_view w, const Probe& probe) const {
  // With an exact probe the search never reads a text, so there is nothing to fetch.
  if (probe.exact || w.size() > longestNormal_.load(std::memory_order_relaxed)) return;
  const Block* block = BlockOf(static_cast<int>(probe.bucket));
  if (block == nullptr) return;
  const size_t size = block->size.load(std::memory_order_acquire);
  const SharedKey* keys = block->keys();
  for (size_t k = 0; k < size; ++k) {
    if (keys[k].low.load(std::memory_order_relaxed) == probe.keyLow &&
        keys[k].high.load(std::memory_order_relaxed) == probe.keyHigh) {
      __builtin_prefetch(block->texts[k].load(std::memory_order_relaxed));
    }
  }
}

// Doubles unless more is needed: capacity 4 with need 5 gives 8, with need 20 gives 20, and with
// need 3 stays 4.
size_t WordStore::GrownCapacity(size_t capacity, size_t need) {
  return need <= capacity ? capacity : std::max(need, 2 * capacity);
}

namespace {

// Rounds up to a multiple of `to`: RoundUp(20, 8) is 27 / 8 * 8 = 24.
constexpr size_t RoundUp(size_t size, size_t to) { return (size + to - 1) / to * to; }

}  // namespace

// Lays out one arena as block, keys, block, keys and so on, followed by all the texts. The blocks
// start with size 0 and no bucket points to them until Install.
void WordStore::NewBlocks(const size_t* capacities, size_t count, Block** blocks) {
  static_assert(sizeof(Block) % alignof(SharedKey) == 0, "keys follow the block aligned");
  static_assert(alignof(Block) % alignof(std::atomic<const char*>) == 0, "texts follow aligned");
  size_t keys_bytes = 0, texts_bytes = 0;
  for (size_t k = 0; k < count; ++k) {
    // Rounding keeps the next Block aligned, and also the texts after the last one. The step of
    // block_at below must use the same formula, or blocks would run into each other or into the
    // texts.
    keys_bytes += RoundUp(sizeof(Block) + capacities[k] * sizeof(SharedKey), alignof(Block));
    texts_bytes += capacities[k] * sizeof(std::atomic<const char*>);
  }
  GrowFor(&arenas_, 1);
  std::unique_ptr<char[]> arena(new char[keys_bytes + texts_bytes]);
  char* block_at = arena.get();
  auto* texts_at = reinterpret_cast<std::atomic<const char*>*>(arena.get() + keys_bytes);
  for (size_t k = 0; k < count; ++k) {
    Block* block = new (block_at) Block;
    block->capacity = capacities[k];
    for (size_t j = 0; j < capacities[k]; ++j) new (block->keys() + j) SharedKey;
    block->texts = new (texts_at) std::atomic<const char*>[capacities[k]];
    blocks[k] = block;
    block_at += RoundUp(sizeof(Block) + capacities[k] * sizeof(SharedKey), alignof(Block));
    texts_at += capacities[k];
  }
  arenas_.push_back(std::move(arena));  // room was made above: cannot throw
}

// Copies bucket n's references into `block` and publishes it; the old
// block stays for searches still reading it.
void WordStore::Install(int n, Block* block) {
  const Block* old = buckets_[n].load(std::memory_order_relaxed);
  const size_t size = old == nullptr ? 0 : old->size.load(std::memory_order_relaxed);
  for (size_t k = 0; k < size; ++k) CopyReference(*old, k, block, k);
  block->size.store(size, std::memory_order_relaxed);
  // Release ordering makes the copied references and the size visible to any search that loads
  // this pointer with acquire. Publishing earlier could show a search unfilled slots.
  buckets_[n].store(block, std::memory_order_release);
}

size_t WordStore::BucketSize(int n) const {
  const Block* block = buckets_[n].load(std::memory_order_relaxed);
  return block == nullptr ? 0 : block->size.load(std::memory_order_relaxed);
}

// The bucket must have a block and k must be below BucketSize(n); neither is checked.
const char* WordStore::TextAt(int n, size_t k) const {
  return buckets_[n].load(std::memory_order_relaxed)->texts[k].load(std::memory_order_relaxed);
}

void WordStore::Reserve(int first, int last, const uint32_t* more) {
  AllocationFaultPoint();
  ReserveRange(first, last, more);
}

// Every new block is made before any is installed, so a failure changes
// nothing.
void WordStore::ReserveRange(int first, int last, const uint32_t* more) {
  // Example: a bucket with room for 4, of which 3 are used, and more[n] = 3 needs 6 and gets
  // max(6, 8) = 8. With more[n] = 1 it needs 4 and keeps its block.
  std::vector<int> grown;
  std::vector<size_t> capacities;
  for (int n = first; n < last; ++n) {
    if (more[n] == 0) continue;
    const size_t capacity = BlockOf(n) == nullptr ? 0 : BlockOf(n)->capacity;
    const size_t need = BucketSize(n) + more[n];
    if (need <= capacity) continue;
    grown.push_back(n);
    capacities.push_back(GrownCapacity(capacity, need));
  }
  if (grown.empty()) return;
  std::vector<Block*> blocks(grown.size());
  NewBlocks(capacities.data(), grown.size(), blocks.data());
  for (size_t k = 0; k < grown.size(); ++k) Install(grown[k], blocks[k]);
}

void WordStore::BeginAppend(const uint32_t* more) {
  // Sized before any bucket changes, so a failure here leaves the stored references as they were.
  // AppendPending then only indexes the vector, which lets threads on separate buckets share it.
  cursors_.resize(kExactBuckets);
  ReserveRange(0, kExactBuckets, more);
  for (int n = 0; n < kExactBuckets; ++n) cursors_[n] = static_cast<uint32_t>(BucketSize(n));
}

void WordStore::EndAppend(size_t count, uint32_t longestNormal) {
  const auto relaxed = std::memory_order_relaxed;
  // A search that still sees the old limit answers false for a longer word, just as it would have
  // before the batch.
  if (longestNormal > longestNormal_.load(relaxed)) longestNormal_.store(longestNormal, relaxed);
  // Each size moves on after its references are written.
  for (int n = 0; n < kExactBuckets; ++n) {
    Block* block = buckets_[n].load(relaxed);
    // Buckets that received nothing keep their size and are not written to.
    if (block != nullptr && block->size.load(relaxed) != cursors_[n]) {
      block->size.store(cursors_[n], std::memory_order_release);
    }
  }
  wordCount_ += count;
}

void WordStore::RemoveWithin(const char* first, const char* last) {
  // Pointers into different buffers are compared through integers.
  const uintptr_t from = reinterpret_cast<uintptr_t>(first);
  const uintptr_t to = reinterpret_cast<uintptr_t>(last);
  for (int n = 0; n < kExactBuckets; ++n) {
    Block* block = buckets_[n].load(std::memory_order_relaxed);
    if (block == nullptr) continue;
    const size_t size = block->size.load(std::memory_order_relaxed);
    // Compacts in place: `kept` never passes k, so no reference is overwritten before it is read.
    // Of five references with the second and fourth in range, slot 2 moves to 1 and slot 4 to 2,
    // and the size becomes 3.
    size_t kept = 0;
    for (size_t k = 0; k < size; ++k) {
      const char* text = block->texts[k].load(std::memory_order_relaxed);
      const uintptr_t at = reinterpret_cast<uintptr_t>(text);
      if (at >= from && at < to) continue;
      if (k != kept) CopyReference(*block, k, block, kept);
      ++kept;
    }
    wordCount_ -= size - kept;
    // longestNormal_ is not lowered after a removal; it is an upper bound, and one that is too
    // high only costs a search some time.
    block->size.store(kept, std::memory_order_release);
  }
}

// Three separate stores, not one atomic step: a search may see parts of two references while a
// removal shifts them. Install copies into a block that no search can reach yet.
void WordStore::CopyReference(const Block& source, size_t from, Block* target, size_t to) {
  const auto relaxed = std::memory_order_relaxed;
  target->keys()[to].low.store(source.keys()[from].low.load(relaxed), relaxed);
  target->keys()[to].high.store(source.keys()[from].high.load(relaxed), relaxed);
  target->texts[to].store(source.texts[from].load(relaxed), relaxed);
}

void WordStore::Append(const char* text, const Placement& placement) {
  const int n = static_cast<int>(placement.bucket);
  Block* block = buckets_[n].load(std::memory_order_relaxed);
  const size_t size = block == nullptr ? 0 : block->size.load(std::memory_order_relaxed);
  if (block == nullptr || size == block->capacity) {
    // A first block has room for 2 references, and single appends then take it to 4, 8 and so on.
    // NewBlocks may throw, but nothing in the bucket has changed by then.
    const size_t capacity =
        GrownCapacity(block == nullptr ? 0 : block->capacity, std::max<size_t>(size + 1, 2));
    NewBlocks(&capacity, 1, &block);
    Install(n, block);
  }
  block->keys()[size].low.store(placement.keyLow, std::memory_order_relaxed);
  block->keys()[size].high.store(placement.keyHigh, std::memory_order_relaxed);
  block->texts[size].store(text, std::memory_order_relaxed);
  // Stored last, with release ordering: a search that reads the new size also sees the key and
  // text written above.
  block->size.store(size + 1, std::memory_order_release);
  ++wordCount_;
  if (placement.normalLength > longestNormal_.load(std::memory_order_relaxed)) {
    longestNormal_.store(placement.normalLength, std::memory_order_relaxed);
  }
}

bool WordStore::RemoveFirst(std::string_view w) {
  Block* block = buckets_[ExactHash(w)].load(std::memory_order_relaxed);
  if (block == nullptr) return false;
  const size_t size = block->size.load(std::memory_order_relaxed);
  for (size_t k = 0; k < size; ++k) {
    const char* text = block->texts[k].load(std::memory_order_relaxed);
    // Compares raw bytes, so another spelling with the same normalised form is left alone.
    if (std::strlen(text) == w.size() && std::memcmp(text, w.data(), w.size()) == 0) {
      // Moves from the front so that each source is still intact when copied. The last slot keeps
      // its old reference, which the smaller size hides.
      for (size_t later = k + 1; later < size; ++later) CopyReference(*block, later, block, later - 1);
      block->size.store(size - 1, std::memory_order_release);
      --wordCount_;
      return true;
    }
  }
  return false;
}

WordStore::Probe WordStore::ProbeOf(std::string_view w) {
  ProbeBuilder probe;
  for (char c : w) probe.Add(c);
  // For ASCII the sums gathered in the loop are the answer. Otherwise they are dropped, and bucket
  // and key are derived from w as PlaceBeyondAscii derives them from a stored text's normalised
  // form.
  if (unicode::IsAscii(w)) return probe.Done(w);
  // Beyond ASCII the key is a hash.
  const uint64_t key = WordStore::Key(w);
  return Probe{static_cast<uint32_t>(ExactHash(w)), static_cast<uint32_t>(key),
               static_cast<uint32_t>(key >> 32), false};
}

WordStore::Probe WordStore::ProbeBuilder::Done(std::string_view w) const {
  if (length_ <= kExactKeyLength) return Probe{sum_ % kExactBuckets, low_, high_, true};
  // Add stops packing after twelve bytes, so a longer word needs this second pass over w, which
  // yields the hash that Place stored.
  const uint64_t key = WordStore::Key(w);
  return Probe{sum_ % kExactBuckets, static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32),
               false};
}

// A text longer than any stored is not probed at all, so that a huge word
// costs nothing here.
bool WordStore::ContainsNormalised(std::string_view w) const {
  if (w.size() > longestNormal_.load(std::memory_order_acquire)) return false;
  return ContainsNormalised(w, ProbeOf(w));
}

bool WordStore::ContainsNormalised(std::string_view w, const Probe& probe) const {
  // Checked here too, since callers that built their own probe come in directly.
  if (w.size() > longestNormal_.load(std::memory_order_acquire)) return false;
  // The block is loaded once, and size, keys and texts are all read from it. If Install replaces
  // it meanwhile, the search finishes on the old block, whose size still fits its room.
  const Block* block = BlockOf(static_cast<int>(probe.bucket));
  if (block == nullptr) return false;
  const size_t size = block->size.load(std::memory_order_acquire);
  const SharedKey* keys = block->keys();
  for (size_t k = 0; k < size; ++k) {
    if (keys[k].low.load(std::memory_order_acquire) != probe.keyLow ||
        keys[k].high.load(std::memory_order_acquire) != probe.keyHigh) {
      continue;
    }
    // A short key is the text itself; a long one is a hash to confirm.
    if (probe.exact || NormalEquals(block->texts[k].load(std::memory_order_acquire), w)) {
      return true;
    }
  }
  return false;
}

}  // namespace wordsift
