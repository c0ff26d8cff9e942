// The last server replies of one session, newest first, in a fixed number of
// slots. Used by both the SMTP and the POP3 session.
//
// Thread safety: every member may be called from any thread; the history
// holds its own lock and hands out copies.
#ifndef EMAIL_NET_RESPONSE_HISTORY_H_
#define EMAIL_NET_RESPONSE_HISTORY_H_

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace email {

class ResponseHistory {
 public:
  // n <= 0 changes nothing; otherwise empty slots are added at the old end,
  // or the oldest slots removed, until there are n. May throw std::bad_alloc
  // (the history is then as it was).
  void Resize(int n);
  // Back to `n` empty slots.
  void Reset(int n);
  // Inserts at index 0 and drops the last slot; the slot count stays. A text
  // longer than kMaxHistoryEntryBytes keeps only its start, marked with
  // kHistoryCutMark (email/net/reply_limits.h).
  void Push(std::string_view text);
  // A copy of the text in slot i; empty when i is out of range.
  std::string At(int i) const;
  int Size() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> slots_;
};

}  // namespace email

#endif  // EMAIL_NET_RESPONSE_HISTORY_H_
