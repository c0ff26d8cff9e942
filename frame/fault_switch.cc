/*
 * Keeps one armed site and counts its passes down to the throws. ArmFault sets the state under the
 * mutex, and Pass, entered from FaultPoint, decides under the same mutex.
 */
#include "frame/fault_switch.h"

#include <mutex>
#include <new>
#include <stdexcept>

namespace frame {
namespace fault_detail {

std::atomic<uint32_t> armedSite{kFaultNone};

namespace {

std::mutex lock;
uint32_t skipLeft = 0;
uint32_t throwLeft = 0;
uint32_t thrownKind = kFaultBadAlloc;
uint32_t thrown = 0;

}  // namespace

void Pass(FaultSite site) {
  uint32_t kind;
  {
    std::lock_guard<std::mutex> hold(lock);
    // Checked again under the lock, as another thread may have rearmed or used the last throw
    // since FaultPoint's relaxed load.
    if (armedSite.load() != site || throwLeft == 0) return;
    if (skipLeft > 0) {
      --skipLeft;
      return;
    }
    // With skip 2 and count 1, the third pass throws and disarms.
    if (--throwLeft == 0) armedSite.store(kFaultNone);
    ++thrown;
    kind = thrownKind;
  }
  if (kind == kFaultLengthError) throw std::length_error("fault switch");
  throw std::bad_alloc();
}

}  // namespace fault_detail

void ArmFault(uint32_t site, uint32_t skip, uint32_t count, uint32_t kind) {
  std::lock_guard<std::mutex> hold(fault_detail::lock);
  fault_detail::skipLeft = skip;
  fault_detail::throwLeft = count;
  fault_detail::thrownKind = kind;
  fault_detail::thrown = 0;
  fault_detail::armedSite.store(count > 0 ? site : static_cast<uint32_t>(kFaultNone));
}

uint32_t FaultsThrown() {
  std::lock_guard<std::mutex> hold(fault_detail::lock);
  return fault_detail::thrown;
}

}  // namespace frame
