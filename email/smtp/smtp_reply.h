// The SMTP reply grammar (RFC 5321 4.2) as the session reads it: when a
// reply is complete, and which of its lines decides the outcome. Everything
// here works on a buffer, without a socket, so it can be fed any bytes (the
// unit tests and the fuzz targets do).
//
// Thread safety: pure functions; a rule object may be shared.
#ifndef EMAIL_SMTP_SMTP_REPLY_H_
#define EMAIL_SMTP_SMTP_REPLY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "email/net/reply_reader.h"

namespace email {

// True when `data` (`length` bytes) holds a whole reply: it ends in CR LF
// and its last line is not a continuation line (three digits followed by
// '-'). A final line ("250 ok", "250") or a line that is no reply line at
// all ends the reply.
bool IsCompleteSmtpReply(const char* data, size_t length);

// The reply code: the first three characters of `line` (`length` bytes)
// when they are three digits; false otherwise (a line without a code).
bool ParseSmtpReplyCode(const char* line, size_t length, int* code);

struct SmtpReplyVerdict {
  bool accepted = false;
  // Where the deciding line starts in the reply; the text from there to the
  // end (final CR LF cut) is the deciding text.
  size_t decidingStart = 0;
  std::string_view decidingText;
};

// Examines a whole reply (final CR LF included) line by line: each line
// whose code can be read sets *code; the first line after which *code is
// `expectedCode` (or `alsoAccepted` when that is >= 0) decides and accepts;
// when none does, the last line decides and the reply is not accepted.
// A line without a code sets *code to 0, so a reply that holds no code
// fails every step. The verdict's text points into `reply`.
SmtpReplyVerdict ExamineSmtpReply(std::string_view reply, int expectedCode, int alsoAccepted,
                                  int32_t* code);

// The reply reader's rule for SMTP replies: complete by IsCompleteSmtpReply,
// all bytes held go into the history, waits within the time left.
class SmtpReplyRule : public ReplyRule {
 public:
  bool IsComplete(const ReplyBuffer& reply) const override {
    return IsCompleteSmtpReply(reply.data(), reply.size());
  }
  std::string HistoryText(const ReplyBuffer& reply) const override {
    return std::string(reply.View());
  }
  WaitStyle waitStyle() const override { return WaitStyle::kWithinTimeLeft; }
};

}  // namespace email

#endif  // EMAIL_SMTP_SMTP_REPLY_H_
