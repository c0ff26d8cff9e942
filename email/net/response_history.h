// The last server replies of one session, newest first, in a fixed number of
// slots. Used by both the SMTP and the POP3 session.
//
// Thread safety: none; guarded by the owning session's lock.
#ifndef EMAIL_NET_RESPONSE_HISTORY_H_
#define EMAIL_NET_RESPONSE_HISTORY_H_

#include <string>
#include <vector>

namespace email {

class ResponseHistory {
 public:
  // n <= 0 changes nothing; otherwise empty slots are added at the old end,
  // or the oldest slots removed, until there are n.
  void Resize(int n) {
    if (n <= 0) return;
    slots_.resize(static_cast<size_t>(n));
  }
  // Inserts at index 0 and drops the last slot; the slot count stays.
  void Push(const std::string& text) {
    if (slots_.empty()) return;
    slots_.pop_back();
    slots_.insert(slots_.begin(), text);
  }
  // The text in slot i; empty when i is out of range.
  const std::string& At(int i) const {
    static const std::string kEmpty;
    if (i < 0 || static_cast<size_t>(i) >= slots_.size()) return kEmpty;
    return slots_[static_cast<size_t>(i)];
  }
  int Size() const { return static_cast<int>(slots_.size()); }

 private:
  std::vector<std::string> slots_;
};

}  // namespace email

#endif  // EMAIL_NET_RESPONSE_HISTORY_H_
