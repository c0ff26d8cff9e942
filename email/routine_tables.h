// The email plug-in's routine tables and object hooks, as the frame
// (frame/frame.h) reads them through email/plugin_frame.cc.
//
// Entry i of each table serves routine code i of its kind. The tables are
// defined in email/routine_tables.cc at their full counts.
//
// Thread safety: the tables are constant; the host calls the routines and
// the hooks on its own thread.
#ifndef EMAIL_ROUTINE_TABLES_H_
#define EMAIL_ROUTINE_TABLES_H_

#include <cstdint>

#include "frame/frame.h"

namespace email {

constexpr int kConditionCount = 11;
constexpr int kActionCount = 42;
constexpr int kExpressionCount = 69;
constexpr int kSettingsSize = 30;  // 28-byte host header, use-threads byte, spare

extern const frame::ConditionRoutine kConditions[kConditionCount];
extern const frame::ActionRoutine kActions[kActionCount];
extern const frame::ExpressionRoutine kExpressions[kExpressionCount];

// CreateRunObject: builds the object's fields at offset 184 from the 30-byte
// settings record (header included). DestroyRunObject releases them.
// Both return 0.
int16_t CreateRunObject(frame::ObjectRecord* record, const uint8_t* settings);
int16_t DestroyRunObject(frame::ObjectRecord* record);

}  // namespace email

#endif  // EMAIL_ROUTINE_TABLES_H_
