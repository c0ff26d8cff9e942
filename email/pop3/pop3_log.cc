/*
 * Passes POP3 log text on to DebugLog; the error variant reads the thread's last error code before
 * the log call starts.
 */
#include "email/pop3/pop3_log.h"

#include "email/base/debug_log.h"
#include "platform/platform.h"

namespace email {

void Pop3Log(const char* text) { DebugLog::Write(text); }

void Pop3LogError(const char* format) {
  DebugLog::WriteNumber(format, static_cast<int>(platform::GetLastErrorCode()));
}

}  // namespace email
