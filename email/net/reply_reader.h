// The one loop that collects a server reply, for SMTP and POP3 alike.
//
// CollectReply receives from a ByteSource into a ReplyBuffer until the
// protocol's ReplyRule says the bytes held form a whole reply. Each pass:
//   1. asks the progress hook (when there is one), which may abort the read;
//   2. fails with a time-out when no byte arrived for longer than the
//      time-out (read again each pass), when the reply's total deadline
//      has passed (when it has one), or when the source has no time left
//      (a connect's time-out running out during the greeting);
//   3. waits for readability in the rule's WaitStyle (never longer than
//      kWaitStepMs at a time, so the abort switch and time-out are seen);
//   4. receives into the buffer, which grows as data arrives, and fails
//      when the reply would exceed its byte cap (when it has one);
//   5. stops when the rule says the reply is complete.
// On a time-out, a failed read or an over-long reply the rule's history
// text of what was held goes into the history (an abort leaves the history
// to the caller), and the thread's last-error code is left as 10060 for a
// time-out, 10040 for an over-long reply, 10054 when the peer closed and as
// the failing call set it otherwise. The limits the sessions pass are in reply_limits.h.
//
// The source may be a plain buffer (a ByteSource of the caller's own), so a
// protocol's rule and reader can be driven without a socket, as the fuzz
// targets do.
//
// Nothing here knows a protocol's commands: a session chooses the rule and
// the settings per reply, then examines the text itself.
//
// Thread safety: one reader per session at a time (under the session's
// lock); the time-out may be changed by any thread meanwhile.
#ifndef EMAIL_NET_REPLY_READER_H_
#define EMAIL_NET_REPLY_READER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "email/net/client_socket.h"
#include "email/net/reply_buffer.h"
#include "email/net/response_history.h"

namespace email {

constexpr uint32_t kWaitStepMs = 250;

enum class WaitStyle {
  // Each wait lasts at most kWaitStepMs and never beyond the time-out, so a
  // time-out of 0 fails unless a reply is already waiting (SMTP).
  kWithinTimeLeft,
  // A zero-time poll; when nothing waits, a full kWaitStepMs wait (ended
  // early by data) before the time-out is tested again, and only what was
  // waiting at a pass's poll is read in that pass (POP3).
  kPollThenWait,
};

// What a protocol says about one kind of reply.
class ReplyRule {
 public:
  virtual ~ReplyRule() = default;
  // True when the bytes held form a whole reply (asked after each receive).
  virtual bool IsComplete(const ReplyBuffer& reply) const = 0;
  // What a reply cut short leaves in the history.
  virtual std::string HistoryText(const ReplyBuffer& reply) const = 0;
  virtual WaitStyle waitStyle() const = 0;
};

struct ReadSettings {
  // Silence allowed between bytes; read once per pass.
  const std::atomic<uint32_t>* timeoutMs = nullptr;
  // The whole reply must have arrived this long after the read started;
  // 0 means no deadline.
  uint32_t deadlineMs = 0;
  // Most bytes the reply may hold; 0 means no cap.
  size_t maxBytes = 0;
  // Called at the top of each pass with the bytes held; false aborts.
  std::function<bool(size_t held)> progress;
};

enum class ReadOutcome {
  kComplete,
  kTimedOut,  // silence past the time-out, or the deadline passed (10060)
  kFailed,    // the wait or the receive failed, or the peer closed
  kAborted,   // the progress hook said stop
  kTooLong,   // the reply would exceed maxBytes (10040)
};

// REQUIRES: settings.timeoutMs != nullptr.
ReadOutcome CollectReply(ByteSource* source, const ReplyRule& rule, const ReadSettings& settings,
                         ReplyBuffer* reply, ResponseHistory* history);

}  // namespace email

#endif  // EMAIL_NET_REPLY_READER_H_
