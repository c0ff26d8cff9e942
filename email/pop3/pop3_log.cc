#include "email/pop3/pop3_log.h"

#include "email/debug_log.h"
#include "platform/platform.h"

namespace email {

void Pop3Log(const char* text) {
  uint32_t error = platform::GetLastErrorCode();
  DebugLog::Write(text);
  platform::SetLastErrorCode(error);
}

void Pop3LogError(const char* format) {
  uint32_t error = platform::GetLastErrorCode();
  DebugLog::WriteNumber(format, static_cast<int>(error));
  platform::SetLastErrorCode(error);
}

}  // namespace email
