// The user reference of a plug-in's routines: one description per condition,
// action and expression, kept beside the routine tables (each plug-in's
// routine_descriptions.cc) and read by our host's reference generator
// (`mailsift-host reference <plug-in>`). Menu texts, prompts and resource
// identifiers are not repeated here: the generator reads them from the
// plug-in's resources.
//
// The description tables are checked when they are compiled: one entry per
// routine, in index order, each with a behaviour sentence
// (CheckedPluginDocs below).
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

// True when `docs` holds the indexes 0..N-1 in order, each with a behaviour
// sentence and non-null parameter and failure texts.
template <size_t N>
constexpr bool DocsInOrder(const RoutineDoc (&docs)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (docs[i].index != static_cast<int>(i) || !DocTextPresent(docs[i].does) ||
        docs[i].params == nullptr || docs[i].failures == nullptr) {
      return false;
    }
  }
  return true;
}

// Not constexpr on purpose: reaching it while a constant is being built
// stops the compilation.
inline void DescriptionsOutOfOrder() {}

// The record of a plug-in's three description tables. Build it as a
// constexpr value: a table that is not one complete entry per routine
// (Conditions, Actions, Expressions routines), in index order, stops the
// build.
template <int Conditions, int Actions, int Expressions, size_t C, size_t A, size_t E>
constexpr PluginDocs CheckedPluginDocs(const RoutineDoc (&conditions)[C],
                                       const RoutineDoc (&actions)[A],
                                       const RoutineDoc (&expressions)[E]) {
  static_assert(static_cast<int>(C) == Conditions && static_cast<int>(A) == Actions &&
                    static_cast<int>(E) == Expressions,
                "one description per routine");
  if (!DocsInOrder(conditions) || !DocsInOrder(actions) || !DocsInOrder(expressions)) {
    DescriptionsOutOfOrder();
  }
  return {conditions, Conditions, actions, Actions, expressions, Expressions};
}

}  // namespace frame

#endif  // FRAME_ROUTINE_DOCS_H_
