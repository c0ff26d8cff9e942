// The POP3 session's writes to the DebugLog. Both keep the calling thread's
// last error code as it was, so that a caller reads the reason of the
// failure and not what opening the log file left behind.
//
// Thread safety: may be called from any thread.
#ifndef EMAIL_POP3_POP3_LOG_H_
#define EMAIL_POP3_POP3_LOG_H_

namespace email {

// Appends the fixed text.
void Pop3Log(const char* text);
// Appends `format` with its one %d filled by the thread's last error code.
void Pop3LogError(const char* format);

}  // namespace email

#endif  // EMAIL_POP3_POP3_LOG_H_
