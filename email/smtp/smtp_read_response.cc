// SmtpSession::ReadResponse: collects one reply with a bounded wait, then
// examines it line by line.
#include <string>

#include "email/smtp/smtp_log.h"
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
  if (connected == 0) return false;
  std::string reply;
  switch (CollectReply(&reply)) {
    case Collected::kComplete: return ExamineReply(reply, expectedCode, alsoAccepted);
    case Collected::kTimedOut:
      platform::SetLastErrorCode(platform::kWsaEtimedout);
      smtp_log::Write("Timed Out waiting for response from SMTP server");
      PushResponse(reply);
      return false;
    case Collected::kFailed: break;
  }
  PushResponse(reply);
  return false;
}

// Receives until the reply is complete. The time-out counts from the last
// arrival of data: each wait for readability lasts at most kPollStepMs and
// never beyond the time-out, so a time-out of 0 fails unless a reply is
// already waiting, and data trickling in keeps the read alive.
SmtpSession::Collected SmtpSession::CollectReply(std::string* reply) {
  std::string buffer(kFirstBufferSize, '\0');
  size_t held = 0;
  uint32_t lastArrival = platform::TickCount();
  for (;;) {
    const uint32_t limit = timeoutMs;
    uint32_t idle = platform::TickCount() - lastArrival;
    if (idle > limit) break;
    uint32_t wait = limit - idle < kPollStepMs ? limit - idle : kPollStepMs;
    bool readable = false;
    if (!socket.WaitReadable(wait, &readable)) {
      reply->assign(buffer, 0, held);
      return Collected::kFailed;
    }
    if (!readable) {
      if (platform::TickCount() - lastArrival >= limit) break;
      continue;
    }
    size_t asked = buffer.size() - held - 1;
    int n = socket.Receive(&buffer[held], static_cast<int>(asked));
    if (n <= 0) {
      reply->assign(buffer, 0, held);
      return Collected::kFailed;
    }
    lastArrival = platform::TickCount();
    held += static_cast<size_t>(n);
    if (static_cast<size_t>(n) == asked) buffer.resize(buffer.size() + kBufferGrowth, '\0');
    if (IsCompleteSmtpReply(buffer.data(), held)) {
      reply->assign(buffer, 0, held);
      return Collected::kComplete;
    }
  }
  reply->assign(buffer, 0, held);
  return Collected::kTimedOut;
}

// Cuts the final CR LF, then takes the reply line by line: each line's code
// becomes the last response code, the text from that line to the end is
// pushed into the history, and a line with an accepted code ends the search.
bool SmtpSession::ExamineReply(const std::string& reply, int expectedCode, int alsoAccepted) {
  const std::string text = reply.substr(0, reply.size() - 2);
  size_t lineStart = 0;
  for (;;) {
    size_t next = text.find("\r\n", lineStart);
    size_t lineEnd = next == std::string::npos ? text.size() : next;
    int code = 0;
    if (ParseSmtpReplyCode(text.data() + lineStart, lineEnd - lineStart, &code)) {
      lastResponseCode = code;
    }
    PushResponse(text.substr(lineStart));
    if (lastResponseCode == expectedCode) return true;
    if (alsoAccepted >= 0 && lastResponseCode == alsoAccepted) return true;
    if (next == std::string::npos) {
      platform::SetLastErrorCode(platform::kWsaEprotonosupport);
      return false;
    }
    lineStart = next + 2;
  }
}

void SmtpSession::PushResponse(const std::string& text) {
  std::lock_guard<std::mutex> hold(historyLock_);
  responseHistory.Push(text);
}

std::string SmtpSession::ResponseAt(int index) const {
  std::lock_guard<std::mutex> hold(historyLock_);
  return responseHistory.At(index);
}

void SmtpSession::ResizeHistory(int slots) {
  std::lock_guard<std::mutex> hold(historyLock_);
  responseHistory.Resize(slots);
}

int SmtpSession::HistorySize() const {
  std::lock_guard<std::mutex> hold(historyLock_);
  return responseHistory.Size();
}

}  // namespace email
