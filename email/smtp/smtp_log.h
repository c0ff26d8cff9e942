// Failure texts of the SMTP session and its login exchanges. Each helper
// formats its text first and hands it whole to DebugLog::Write. Writing the
// log never changes the thread's last-error code (opening the log file may
// touch it on Windows), so a caller that set a code before logging leaves
// exactly that code behind.
//
// Thread safety: any thread (the DebugLog serialises the writes).
#ifndef EMAIL_SMTP_SMTP_LOG_H_
#define EMAIL_SMTP_SMTP_LOG_H_

namespace email {
namespace smtp_log {

// Writes `text` as it stands.
void Write(const char* text);
// Writes `format` (printf rules) with its arguments.
void Format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Writes `format`, whose one %d is filled with the current last-error code.
void WithLastError(const char* format);

}  // namespace smtp_log
}  // namespace email

#endif  // EMAIL_SMTP_SMTP_LOG_H_
