// A test-only fault switch: makes the next passes through one kind of
// fault point throw, so that tests can prove that no exception thrown deep
// inside a routine, a worker or a destructor ever reaches the host.
//
// The switch is off unless a test arms it through the plug-in's
// FaultSwitch export (frame/exports.cc); an unarmed fault point costs one
// relaxed atomic load. Each plug-in has its own switch (its own copy of
// this library). Only test builds have it (CMake option
// MAILSIFT_FAULT_SWITCH): in a release build a fault point is nothing and
// neither the switch nor its export exist.
//
// Thread safety: any thread.
#ifndef FRAME_FAULT_SWITCH_H_
#define FRAME_FAULT_SWITCH_H_

#include <atomic>
#include <cstdint>

namespace frame {

// Where a fault point sits: one site per family of work.
enum FaultSite : uint32_t {
  kFaultNone = 0,
  kFaultSocket = 1,       // every send and receive of both mail protocols
  kFaultCompose = 2,      // editing and rendering the outgoing message
  kFaultMailContent = 3,  // scanning and reading a received or loaded mail
  kFaultWordStore = 4,    // adding words to the dictionary, loading lists
  kFaultWordCheck = 5,    // checking words, suggestions, comparisons
  kFaultTextParser = 6,   // the text parser's walk
};

// What an armed fault point throws.
enum FaultKind : uint32_t {
  kFaultBadAlloc = 0,     // std::bad_alloc
  kFaultLengthError = 1,  // std::length_error
};

#if MAILSIFT_FAULT_SWITCH

// Arms `site`: its next `skip` passes go through, the `count` passes after
// them throw `kind`; kFaultNone (or count 0) disarms. Arming also resets
// the count of faults thrown.
void ArmFault(uint32_t site, uint32_t skip, uint32_t count, uint32_t kind);
// The faults thrown since the switch was last armed.
uint32_t FaultsThrown();

namespace fault_detail {
void Pass(FaultSite site);
extern std::atomic<uint32_t> armedSite;
}  // namespace fault_detail

// A fault point: throws when `site` is armed and its turn has come.
inline void FaultPoint(FaultSite site) {
  if (fault_detail::armedSite.load(std::memory_order_relaxed) == site) fault_detail::Pass(site);
}

#else

inline void FaultPoint(FaultSite) {}

#endif  // MAILSIFT_FAULT_SWITCH

}  // namespace frame

#endif  // FRAME_FAULT_SWITCH_H_
