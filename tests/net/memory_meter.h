// The peak of the heap memory one thread holds while a test runs.
//
// The test program that links memory_meter.cc gets a global operator new
// and delete that keep a small header with each block. A MemoryMeter
// measures, from its construction to its destruction, the highest total of
// bytes that were allocated by the thread that constructed it and not yet
// freed (by whichever thread frees them). Allocations of other threads (a
// scripted server's) and blocks allocated before the meter started do not
// count.
//
// Thread safety: one meter at a time; construct and destroy it on the
// thread to be measured; peakBytes() may be read from any thread.
#ifndef TESTS_NET_MEMORY_METER_H_
#define TESTS_NET_MEMORY_METER_H_

#include <cstddef>

namespace test_support {

class MemoryMeter {
 public:
  MemoryMeter();
  ~MemoryMeter();
  MemoryMeter(const MemoryMeter&) = delete;
  MemoryMeter& operator=(const MemoryMeter&) = delete;

  size_t peakBytes() const;
};

}  // namespace test_support

#endif  // TESTS_NET_MEMORY_METER_H_
