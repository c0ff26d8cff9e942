#include "email/net/reply_reader.h"

#include "platform/platform.h"

namespace email {
namespace {

// Pushes the rule's text of what was held, keeping the thread's last-error
// code (the reason of the failure) as it was.
void RecordCutShort(const ReplyRule& rule, const ReplyBuffer& reply, ResponseHistory* history) {
  if (history == nullptr) return;
  const uint32_t reason = platform::GetLastErrorCode();
  history->Push(rule.HistoryText(reply));
  platform::SetLastErrorCode(reason);
}

ReadOutcome Fail(ReadOutcome outcome, uint32_t code, const ReplyRule& rule,
                 const ReplyBuffer& reply, ResponseHistory* history) {
  if (code != 0) platform::SetLastErrorCode(code);
  RecordCutShort(rule, reply, history);
  return outcome;
}

// Waits for data in the rule's style. *receive says whether this pass goes
// on to read; false from the function means the wait itself failed.
bool WaitForData(ByteSource* source, WaitStyle style, uint32_t timeLeft, bool* receive) {
  bool ready = false;
  if (style == WaitStyle::kWithinTimeLeft) {
    if (!source->WaitReadable(timeLeft < kWaitStepMs ? timeLeft : kWaitStepMs, &ready)) {
      return false;
    }
    *receive = ready;
    return true;
  }
  if (!source->WaitReadable(0, &ready)) return false;
  *receive = ready;
  if (!ready) source->WaitReadable(kWaitStepMs, &ready);
  return true;
}

}  // namespace

ReadOutcome CollectReply(ByteSource* source, const ReplyRule& rule, const ReadSettings& settings,
                         ReplyBuffer* reply, ResponseHistory* history) {
  const WaitStyle style = rule.waitStyle();
  const uint32_t start = platform::TickCount();
  uint32_t lastArrival = start;
  for (;;) {
    if (settings.progress && !settings.progress(reply->size())) return ReadOutcome::kAborted;
    // Unsigned differences: the wrap of the tick counter is harmless.
    const uint32_t limit = settings.timeoutMs->load();
    const uint32_t now = platform::TickCount();
    const uint32_t idle = now - lastArrival;
    if (idle > limit || (settings.deadlineMs != 0 && now - start > settings.deadlineMs) ||
        source->TimeLeftMs() == 0) {
      return Fail(ReadOutcome::kTimedOut, platform::kWsaEtimedout, rule, *reply, history);
    }
    bool receive = false;
    if (!WaitForData(source, style, limit - idle, &receive)) {
      return Fail(ReadOutcome::kFailed, 0, rule, *reply, history);
    }
    if (!receive) {
      if (style == WaitStyle::kWithinTimeLeft &&
          (platform::TickCount() - lastArrival >= limit || source->TimeLeftMs() == 0)) {
        return Fail(ReadOutcome::kTimedOut, platform::kWsaEtimedout, rule, *reply, history);
      }
      continue;
    }
    int room = 0;
    char* space = reply->Room(&room);
    if (settings.maxBytes != 0 && reply->size() + static_cast<size_t>(room) > settings.maxBytes) {
      room = static_cast<int>(settings.maxBytes - reply->size());
      if (room <= 0) {
        return Fail(ReadOutcome::kTooLong, platform::kWsaEmsgsize, rule, *reply, history);
      }
    }
    int received = space == nullptr ? -1 : source->Receive(space, room);
    if (received == 0) {  // the peer closed: no call failed, so say why
      return Fail(ReadOutcome::kFailed, platform::kWsaEconnreset, rule, *reply, history);
    }
    if (received < 0) return Fail(ReadOutcome::kFailed, 0, rule, *reply, history);
    lastArrival = platform::TickCount();
    reply->Commit(received);
    if (rule.IsComplete(*reply)) return ReadOutcome::kComplete;
  }
}

}  // namespace email
