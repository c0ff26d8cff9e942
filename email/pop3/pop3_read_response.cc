// The reply readers of the POP3 session.
#include <cstring>

#include "email/pop3/pop3_session.h"
#include "platform/platform.h"

namespace email {
namespace {

// How long one pass waits for data before it looks at the time-out (and the
// abort switch) again. Data that arrives ends the wait at once.
constexpr uint32_t kPollWaitMs = 250;

}  // namespace

Pop3Session::Outcome Pop3Session::Collect(ReplyBuffer* reply, const char* terminator,
                                          bool reportProgress, int32_t expectedSize) {
  const std::string_view end(terminator, std::strlen(terminator));
  uint32_t start = platform::TickCount();
  for (;;) {
    if (reportProgress && !ReportProgress(static_cast<int32_t>(reply->size()), expectedSize)) {
      reply->CutTail(end.size());
      return Outcome::kAborted;
    }
    // Unsigned difference: the wrap of the tick counter is harmless.
    if (platform::TickCount() - start > timeoutMs_) {
      PushHistory(reply->Text());
      platform::SetLastErrorCode(platform::kWsaEtimedout);
      return Outcome::kFailed;
    }
    bool ready = false;
    if (!socket_.IsReadable(&ready)) {
      uint32_t error = platform::GetLastErrorCode();
      PushHistory(reply->Text());
      platform::SetLastErrorCode(error);
      return Outcome::kFailed;
    }
    if (!ready) {
      // Only a reply already waiting at the poll is read in this pass, so
      // the time-out is tested again after every wait.
      socket_.WaitReadable(kPollWaitMs, &ready);
      continue;
    }
    int room = 0;
    char* space = reply->Room(&room);
    int received = space == nullptr ? -1 : socket_.Receive(space, room);
    if (received <= 0) {
      uint32_t error = platform::GetLastErrorCode();
      PushHistory(reply->Text());
      platform::SetLastErrorCode(error);
      return Outcome::kFailed;
    }
    start = platform::TickCount();
    reply->Commit(received);
    // Complete only when the bytes held end exactly with the terminator.
    if (reply->EndsWith(end)) {
      reply->CutTail(end.size());
      return Outcome::kComplete;
    }
  }
}

bool Pop3Session::ReadResponse(ReplyBuffer* reply, const char* terminator) {
  if (!connected_) return false;
  if (Collect(reply, terminator, false, 0) != Outcome::kComplete) return false;
  if (!reply->BeginsWithOk()) {
    PushHistory(reply->Text());
    platform::SetLastErrorCode(platform::kWsaEprotonosupport);
    return false;
  }
  return true;
}

bool Pop3Session::ReadMessageResponse(ReplyBuffer* reply, const char* terminator,
                                      int32_t expectedSize) {
  if (!connected_) return false;
  abortReceiving_ = 0;
  bytesReceived_ = 0;
  bytesExpected_ = 0;
  Outcome outcome = Collect(reply, terminator, true, expectedSize);
  if (outcome == Outcome::kFailed) return false;
  if (!reply->BeginsWithOk()) {
    PushHistory(reply->Text());
    platform::SetLastErrorCode(platform::kWsaEprotonosupport);
  }
  return outcome == Outcome::kComplete;
}

bool Pop3Session::ReadStatusLine() {
  ReplyBuffer reply(1000, 4096);
  return ReadResponse(&reply, "\r\n");
}

}  // namespace email
