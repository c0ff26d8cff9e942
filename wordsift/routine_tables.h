// The wordsift plug-in's routine tables and object hooks, as the frame
// (frame/frame.h) reads them through wordsift/plugin_frame.cc.
//
// Entry i of each table serves routine code i of its kind. The tables are
// defined in wordsift/routine_tables.cc at their full counts.
//
// Thread safety: the tables are constant; the host calls the routines and
// the hooks on its own thread.
#ifndef WORDSIFT_ROUTINE_TABLES_H_
#define WORDSIFT_ROUTINE_TABLES_H_

#include <cstdint>

#include "frame/frame.h"

namespace wordsift {

constexpr int kConditionCount = 9;
constexpr int kActionCount = 26;
constexpr int kExpressionCount = 10;
constexpr int kSettingsSize = 6028;  // 28-byte host header, then the object's settings

extern const frame::ConditionRoutine kConditions[kConditionCount];
extern const frame::ActionRoutine kActions[kActionCount];
extern const frame::ExpressionRoutine kExpressions[kExpressionCount];

// CreateRunObject: builds the object's fields at offset 184 from the 6028-byte
// settings record (header included). DestroyRunObject releases them.
// Both return 0.
int16_t CreateRunObject(frame::ObjectRecord* record, const uint8_t* settings);
int16_t DestroyRunObject(frame::ObjectRecord* record);

}  // namespace wordsift

#endif  // WORDSIFT_ROUTINE_TABLES_H_
