/*
 * Replaces the global operator new and delete with versions that keep a header before each block,
 * so that a delete can tell which meter, if any, counted it. Allocations go through Allocate and
 * frees through Release; both adjust g_live, and Allocate also raises g_peak. A MemoryMeter holds
 * no state of its own: its constructor and destructor switch the counting through the generation
 * variables.
 */
#include "tests/net/memory_meter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Before each block: its size and the meter generation that counts it
// (0: none). 16 bytes keep the alignment malloc gives.
struct Header {
  size_t size;
  uint32_t generation;
};
constexpr size_t kHeaderBytes = 16;
static_assert(sizeof(Header) <= kHeaderBytes, "the header fits");

thread_local uint32_t t_generation = 0;  // the running meter's, on its thread
std::atomic<uint32_t> g_generation{0};   // the running meter's, or 0
uint32_t g_lastGeneration = 0;
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void* Allocate(size_t size) {
  // An empty request is served and counted as one byte.
  if (size == 0) size = 1;
  // Keeps the sum below from wrapping: SIZE_MAX - 15 plus 16 would ask malloc for 0 bytes.
  if (size > SIZE_MAX - kHeaderBytes) return nullptr;
  void* block = std::malloc(size + kHeaderBytes);
  if (block == nullptr) return nullptr;
  Header* header = static_cast<Header*>(block);
  header->size = size;
  header->generation = t_generation;
  if (header->generation != 0) {
    int64_t live = g_live.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once the stored peak is at least live.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
  }
  return static_cast<char*>(block) + kHeaderBytes;
}

void Release(void* p) {
  if (p == nullptr) return;
  Header* header = reinterpret_cast<Header*>(static_cast<char*>(p) - kHeaderBytes);
  // Compares with the global generation because another thread may free the block. A block from an
  // ended meter carries an older number and leaves the new total alone.
  if (header->generation != 0 && header->generation == g_generation.load()) {
    g_live.fetch_sub(static_cast<int64_t>(header->size));
  }
  std::free(header);
}

void* AllocateOrThrow(size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace test_support {

MemoryMeter::MemoryMeter() {
  g_live = 0;
  g_peak = 0;
  g_generation = ++g_lastGeneration;
  t_generation = g_generation.load();
}

MemoryMeter::~MemoryMeter() {
  t_generation = 0;
  g_generation = 0;
}

size_t MemoryMeter::peakBytes() const { return static_cast<size_t>(g_peak.load()); }

}  // namespace test_support

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
