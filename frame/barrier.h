// The exception barrier: the one place every call from the host passes
// through on its way into a plug-in.
//
// The routine tables the host receives hold trampolines, one per table
// entry, made from one template: trampoline I of a kind calls entry I of the
// plug-in's own table inside Barrier. Barrier stops every exception: it
// writes one line to the plug-in's debug log ("An unexpected error (what)
// stopped action 13"), runs the plug-in's afterFailure hook so that the
// object is consistent again, and returns the failure value:
//   - condition: 0 (false);
//   - action: 0;
//   - expression: the shared empty text when the routine had already marked
//     its result as text, else 0;
//   - CreateRunObject, DestroyRunObject, StartApp, EndApp: 0.
// A record whose object could not be built (PluginDescription::usable false)
// gets the failure value without the routine running.
//
// Thread safety: the host's thread (the trampolines); Barrier itself may be
// used on any thread whose hooks allow it.
#ifndef FRAME_BARRIER_H_
#define FRAME_BARRIER_H_

#include <cstddef>
#include <cstdint>
#include <exception>

#include "frame/frame.h"

namespace frame {

// The most routines of one kind a plug-in may have.
constexpr size_t kMaxRoutinesPerKind = 128;

// Logs one stopped exception (`what` may be null) and runs afterFailure.
// Never throws.
void ReportStopped(ObjectRecord* record, const char* where, size_t index, const char* what) noexcept;

// Runs `call`; any exception is reported as stopped at `where` `index` and
// `failure` is returned instead.
template <class Result, class Call>
Result Barrier(ObjectRecord* record, const char* where, size_t index, Result failure,
               Call&& call) noexcept {
  try {
    return call();
  } catch (const std::exception& error) {
    ReportStopped(record, where, index, error.what());
  } catch (...) {
    ReportStopped(record, where, index, nullptr);
  }
  return failure;
}

// The tables of trampolines handed to the host, kMaxRoutinesPerKind
// entries each.
const ConditionRoutine* ConditionTrampolines();
const ActionRoutine* ActionTrampolines();
const ExpressionRoutine* ExpressionTrampolines();

}  // namespace frame

#endif  // FRAME_BARRIER_H_
