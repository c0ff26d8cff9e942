// The trampolines of the routine tables and the barrier's report.
#include "frame/barrier.h"

#include <cstdio>
#include <utility>

namespace frame {
namespace {

const char kEmptyText[1] = {0};

bool Usable(const PluginDescription& plugin, ObjectRecord* record) {
  return plugin.usable == nullptr || plugin.usable(record);
}

// Each `I` yields a separate function with the host's signature, so the host passes no index.
// `conditions[I]` is read without a bounds check: only entries that the plug-in's own table has
// may be called.
template <size_t I>
int32_t FRAME_CALL ConditionTrampoline(ObjectRecord* record, int32_t p1, int32_t p2) {
  const PluginDescription& plugin = ThisPlugin();
  if (!Usable(plugin, record)) return 0;
  return Barrier<int32_t>(record, "condition", I, 0,
                          [&] { return plugin.conditions[I](record, p1, p2); });
}

template <size_t I>
int16_t FRAME_CALL ActionTrampoline(ObjectRecord* record, int32_t p1, int32_t p2) {
  const PluginDescription& plugin = ThisPlugin();
  if (!Usable(plugin, record)) return 0;
  return Barrier<int16_t>(record, "action", I, 0,
                          [&] { return plugin.actions[I](record, p1, p2); });
}

// A text expression stopped after marking its result answers the empty
// text, never a null address.
template <size_t I>
int32_t FRAME_CALL ExpressionTrampoline(ObjectRecord* record, int32_t handle) {
  const PluginDescription& plugin = ThisPlugin();
  if (!Usable(plugin, record)) return 0;
  // Tells a routine that returned 0 from one that was stopped, since Barrier gives 0 for both. If
  // a routine sets kStringResult and then throws, `returned` stays false and the host gets the
  // empty text; a routine that itself returns 0 keeps its 0.
  bool returned = false;
  int32_t result = Barrier<int32_t>(record, "expression", I, 0, [&] {
    int32_t value = plugin.expressions[I](record, handle);
    returned = true;
    return value;
  });
  if (!returned && (record->resultFlags & kStringResult) != 0) return TextResult(kEmptyText);
  return result;
}

template <size_t... I>
struct Trampolines {
  static constexpr ConditionRoutine conditions[] = {ConditionTrampoline<I>...};
  static constexpr ActionRoutine actions[] = {ActionTrampoline<I>...};
  static constexpr ExpressionRoutine expressions[] = {ExpressionTrampoline<I>...};
};

// Needs no body because only decltype uses it: it deduces the pack 0 to 127, so slot 5 of each
// table holds the trampoline whose `I` is 5.
template <size_t... I>
Trampolines<I...> MakeTrampolines(std::index_sequence<I...>);

using AllTrampolines = decltype(MakeTrampolines(std::make_index_sequence<kMaxRoutinesPerKind>()));

}  // namespace

// Both hooks run inside this noexcept function, so an exception leaving either one terminates the
// process.
void ReportStopped(ObjectRecord* record, const char* where, size_t index,
                   const char* what) noexcept {
  const PluginDescription& plugin = ThisPlugin();
  if (plugin.writeLog != nullptr) {
    char line[160];
    // Cutting the error text at 80 characters keeps the line whole: with "expression 127" it takes
    // at most 126 of the 160 bytes.
    std::snprintf(line, sizeof line, "An unexpected error (%.80s) stopped %s %u\n",
                  what != nullptr ? what : "unknown exception", where,
                  static_cast<unsigned>(index));
    plugin.writeLog(line);
  }
  if (plugin.afterFailure != nullptr) plugin.afterFailure(record);
}

const ConditionRoutine* ConditionTrampolines() { return AllTrampolines::conditions; }
const ActionRoutine* ActionTrampolines() { return AllTrampolines::actions; }
const ExpressionRoutine* ExpressionTrampolines() { return AllTrampolines::expressions; }

}  // namespace frame
