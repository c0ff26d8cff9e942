// The user reference of a plug-in's routines: one description per condition,
// action and expression, kept beside the routine tables (each plug-in's
// routine_descriptions.cc) and read by our host's reference generator
// (`mailsift-host reference <plug-in>`). Menu texts, prompts and resource
// identifiers are not repeated here: the generator reads them from the
// plug-in's resources.
//
// A description table is checked when it is compiled: one entry per routine,
// in index order, each with a behaviour sentence
// (static_assert(frame::DocsComplete(table, count))).
//
// Thread safety: constant data, readable from any thread.
#ifndef FRAME_ROUTINE_DOCS_H_
#define FRAME_ROUTINE_DOCS_H_

#include <cstddef>

namespace frame {

struct RoutineDoc {
  int index;
  // The parameters in order, separated by "; ", each "integer: meaning" or
  // "text: meaning"; "" when the routine takes none.
  const char* params;
  // What the routine does and what it answers, for an application author.
  const char* does;
  // Conditions it raises (and from which thread), debug-log texts it can
  // write and last-error codes it leaves; "" when it has none of these.
  const char* failures;
};

struct PluginDocs {
  const RoutineDoc* conditions;
  int conditionCount;
  const RoutineDoc* actions;
  int actionCount;
  const RoutineDoc* expressions;
  int expressionCount;
};

constexpr bool DocTextPresent(const char* text) { return text != nullptr && text[0] != '\0'; }

// True when `docs` holds exactly the indexes 0..count-1 in order, each with
// a behaviour sentence and non-null parameter and failure texts.
template <size_t N>
constexpr bool DocsComplete(const RoutineDoc (&docs)[N], int count) {
  if (static_cast<int>(N) != count) return false;
  for (size_t i = 0; i < N; ++i) {
    if (docs[i].index != static_cast<int>(i) || !DocTextPresent(docs[i].does) ||
        docs[i].params == nullptr || docs[i].failures == nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace frame

#endif  // FRAME_ROUTINE_DOCS_H_
