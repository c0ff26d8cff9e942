/*
 * Keeps the replies in a vector whose length is the slot count, so Push shifts the entries by one
 * and stores nothing until Resize or Reset has made slots.
 */
#include "email/net/response_history.h"

#include <utility>

#include "email/net/reply_limits.h"

namespace email {

void ResponseHistory::Resize(int n) {
  if (n <= 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  slots_.resize(static_cast<size_t>(n));
}

void ResponseHistory::Reset(int n) {
  // Declared before the guard, so the old entries swapped into it are freed after the lock is
  // released.
  std::vector<std::string> fresh(static_cast<size_t>(n > 0 ? n : 0));
  std::lock_guard<std::mutex> hold(lock_);
  slots_.swap(fresh);
}

void ResponseHistory::Push(std::string_view text) {
  std::string entry(text.substr(0, kMaxHistoryEntryBytes));
  if (text.size() > kMaxHistoryEntryBytes) entry += kHistoryCutMark;
  std::lock_guard<std::mutex> hold(lock_);
  if (slots_.empty()) return;
  // Popping first leaves capacity for the insert, which therefore needs no reallocation.
  slots_.pop_back();
  slots_.insert(slots_.begin(), std::move(entry));
}

std::string ResponseHistory::At(int i) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (i < 0 || static_cast<size_t>(i) >= slots_.size()) return std::string();
  return slots_[static_cast<size_t>(i)];
}

int ResponseHistory::Size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(slots_.size());
}

}  // namespace email
