// Pieces of the SMTP reply grammar (RFC 5321 4.2) shared by the session's
// reply reader and its tests.
//
// Thread safety: pure functions.
#ifndef EMAIL_SMTP_SMTP_REPLY_H_
#define EMAIL_SMTP_SMTP_REPLY_H_

#include <cstddef>

namespace email {

// True when `data` (`length` bytes) holds a whole reply: it ends in CR LF
// and its last line is not a continuation line (three digits followed by
// '-'). A final line ("250 ok", "250") or a line that is no reply line at
// all ends the reply.
bool IsCompleteSmtpReply(const char* data, size_t length);

// The number in the first three characters of `line` (`length` bytes),
// converted as a decimal integer that may have leading blanks and a sign;
// false when no number can be read there.
bool ParseSmtpReplyCode(const char* line, size_t length, int* code);

}  // namespace email

#endif  // EMAIL_SMTP_SMTP_REPLY_H_
