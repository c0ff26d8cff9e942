// SmtpSession::ReadResponse: collects one reply with the shared reply
// reader, then examines it line by line.
#include <string>

#include "email/base/debug_log.h"
#include "email/net/reply_reader.h"
#include "email/smtp/smtp_reply.h"
#include "email/smtp/smtp_session.h"
#include "platform/platform.h"

namespace email {
namespace {

constexpr size_t kFirstBufferSize = 256;
constexpr size_t kBufferGrowth = 4096;

}  // namespace

bool SmtpSession::ReadResponse(int expectedCode) { return ReadResponse(expectedCode, -1); }

bool SmtpSession::ReadResponse(int expectedCode, int alsoAccepted) {
  if (connected_ == 0) return false;
  ReplyBuffer reply(kFirstBufferSize, kBufferGrowth);
  ReadSettings settings;
  settings.timeoutMs = &timeoutMs_;
  switch (CollectReply(&socket_, SmtpReplyRule(), settings, &reply, &history_)) {
    case ReadOutcome::kComplete: break;
    case ReadOutcome::kTimedOut:
      DebugLog::Write("Timed Out waiting for response from SMTP server");
      return false;
    default: return false;
  }
  int32_t code = lastResponseCode_;
  SmtpReplyVerdict verdict = ExamineSmtpReply(reply.View(), expectedCode, alsoAccepted, &code);
  lastResponseCode_ = code;
  lastReply_.assign(verdict.decidingText);
  if (!verdict.accepted && code == 0) {
    DebugLog::Write("The SMTP server's reply has no reply code: " + lastReply_);
  }
  // The text from each line up to the deciding one to the end, newest last.
  const std::string_view text = reply.View().substr(0, reply.size() - 2);
  for (size_t at = 0;;) {
    history_.Push(text.substr(at));
    if (at >= verdict.decidingStart) break;
    at = text.find("\r\n", at) + 2;
  }
  if (!verdict.accepted) platform::SetLastErrorCode(platform::kWsaEprotonosupport);
  return verdict.accepted;
}

}  // namespace email
