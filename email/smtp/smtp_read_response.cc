// SmtpSession::ReadResponse: collects one reply with the shared reply
// reader, then examines it line by line.
#include <string>

#include "common/debug_log.h"
#include "email/net/reply_limits.h"
#include "email/net/reply_reader.h"
#include "email/smtp/smtp_reply.h"
#include "email/smtp/smtp_session.h"
#include "platform/platform.h"

namespace email {
namespace {

constexpr size_t kFirstBufferSize = 256;
constexpr size_t kBufferGrowth = 4096;

}  // namespace

// -1 switches the second code off, because ExamineSmtpReply compares alsoAccepted only when it is
// >= 0.
bool SmtpSession::ReadResponse(int expectedCode) { return ReadResponse(expectedCode, -1); }

bool SmtpSession::ReadResponse(int expectedCode, int alsoAccepted) {
  if (connected() == 0) return false;
  ReplyBuffer reply(kFirstBufferSize, kBufferGrowth);
  ReadSettings settings;
  settings.deadlineMs = ReplyDeadlineMs(timeoutMs());
  settings.maxBytes = kMaxReplyBytes;
  const ReadOutcome outcome = ReadReply(SmtpReplyRule(), settings, &reply, !keepFailingReply_);
  if (outcome != ReadOutcome::kComplete) {
    if (outcome == ReadOutcome::kTimedOut) {
      common::DebugLog::Write("Timed Out waiting for response from SMTP server");
    } else if (outcome == ReadOutcome::kTooLong) {
      common::DebugLog::Format("The SMTP server's reply was longer than %u bytes",
                       static_cast<unsigned>(kMaxReplyBytes));
    }
    return false;  // the connection is dropped
  }
  int32_t code = lastResponseCode_;
  SmtpReplyVerdict verdict = ExamineSmtpReply(reply.View(), expectedCode, alsoAccepted, &code);
  if (!verdict.accepted && code == 0) {
    common::DebugLog::Write("The SMTP server's reply has no reply code: " +
                            std::string(verdict.decidingText));
  }
  if (!keepFailingReply_) {
    lastResponseCode_ = code;
    lastReply_.assign(verdict.decidingText);
    history().Push(verdict.decidingText);
  }
  if (!verdict.accepted) platform::SetLastErrorCode(platform::kWsaEprotonosupport);
  return verdict.accepted;
}

}  // namespace email
