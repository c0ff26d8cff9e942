#include "email/log_routines.h"

#include "email/base/address_check.h"
#include "common/debug_log.h"

namespace email {

int32_t FRAME_CALL ConditionIsValidAddress(frame::ObjectRecord*, int32_t text, int32_t) {
  return IsValidAddress(frame::Text(text));
}

int16_t FRAME_CALL ActionSetDebug(frame::ObjectRecord*, int32_t value, int32_t) {
  common::DebugLog::SetEnabled(value);
  return 0;
}

int16_t FRAME_CALL ActionSetDebugFile(frame::ObjectRecord*, int32_t path, int32_t) {
  const char* text = frame::Text(path);
  common::DebugLog::SetPath(text != nullptr ? text : "");
  return 0;
}

}  // namespace email
