// What one server reply may cost the plug-in, for SMTP and POP3 alike:
// generous for honest servers, small next to a 32-bit address space.
//
//   - A reply that is not a message body (an SMTP reply, a POP3 status
//     line) holds at most kMaxReplyBytes; a LIST or UIDL listing at most
//     kMaxReplyBytes plus kMaxListingLineBytes per announced message.
//   - Such a reply must be whole within ReplyDeadlineMs(time-out) of the
//     start of its read (twice the time-out plus one second), however the
//     bytes trickle in; a listing gets one more millisecond per announced
//     message.
//   - A message body (RETR, TOP) holds at most BodyCapBytes(announced size):
//     the size LIST announced plus a quarter plus 1 MiB, never more than
//     kMaxBodyBytes. It has no deadline: the silence time-out and the abort
//     switch end it.
//   - A mailbox of more than kMaxMessages messages is refused at STAT.
//   - A session closed by the object's destruction waits at most
//     kGoodbyeTimeoutMs of silence for the reply to its QUIT (so at most
//     ReplyDeadlineMs(kGoodbyeTimeoutMs) in all), and not at all when it was
//     cut off in mid-command.
//   - A history entry holds at most kMaxHistoryEntryBytes of its text,
//     followed by kHistoryCutMark when the text was longer.
//
// Thread safety: constants and pure functions.
#ifndef EMAIL_NET_REPLY_LIMITS_H_
#define EMAIL_NET_REPLY_LIMITS_H_

#include <cstddef>
#include <cstdint>

namespace email {

constexpr size_t kMaxReplyBytes = 64 * 1024;
constexpr size_t kMaxListingLineBytes = 128;
constexpr int32_t kMaxMessages = 500000;
constexpr size_t kMaxBodyBytes = size_t{256} << 20;
constexpr size_t kMaxHistoryEntryBytes = 16 * 1024;
constexpr const char* kHistoryCutMark = "[cut]";
constexpr uint32_t kGoodbyeTimeoutMs = 250;

// 2 * timeoutMs + 1000, at most 2^32 - 1.
inline uint32_t ReplyDeadlineMs(uint32_t timeoutMs) {
  uint64_t ms = 2 * uint64_t{timeoutMs} + 1000;
  return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

// The byte cap of a listing for `count` announced messages (0..kMaxMessages).
inline size_t ListingCapBytes(int32_t count) {
  return kMaxReplyBytes + kMaxListingLineBytes * static_cast<size_t>(count > 0 ? count : 0);
}

// The deadline of a listing for `count` announced messages.
inline uint32_t ListingDeadlineMs(uint32_t timeoutMs, int32_t count) {
  uint64_t ms = uint64_t{ReplyDeadlineMs(timeoutMs)} + static_cast<uint64_t>(count > 0 ? count : 0);
  return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

// The byte cap of a RETR or TOP reply for a message of `announced` bytes.
inline size_t BodyCapBytes(int32_t announced) {
  uint64_t size = static_cast<uint64_t>(announced > 0 ? announced : 0);
  uint64_t cap = size + size / 4 + (uint64_t{1} << 20);
  return cap > kMaxBodyBytes ? kMaxBodyBytes : static_cast<size_t>(cap);
}

}  // namespace email

#endif  // EMAIL_NET_REPLY_LIMITS_H_
