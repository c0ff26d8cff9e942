// The email routines that reach the plug-in-wide debug log and the address
// check: condition 9 (is valid address), actions 31 (set debug) and 32 (set
// debug output file).
//
// Thread safety: host's thread (the log itself takes its own lock).
#ifndef EMAIL_LOG_ROUTINES_H_
#define EMAIL_LOG_ROUTINES_H_

#include "frame/frame.h"

namespace email {

// "11%s: %s is valid address": IsValidAddress of the text parameter.
int32_t FRAME_CALL ConditionIsValidAddress(frame::ObjectRecord* record, int32_t text, int32_t);
// "01Set debug to %s": DebugLog::enabled = the integer parameter.
int16_t FRAME_CALL ActionSetDebug(frame::ObjectRecord* record, int32_t value, int32_t);
// "01Set debug output file to %s": DebugLog::path = first 255 characters.
int16_t FRAME_CALL ActionSetDebugFile(frame::ObjectRecord* record, int32_t path, int32_t);

}  // namespace email

#endif  // EMAIL_LOG_ROUTINES_H_
