/*
 * Fills, empties and hands out mail entries under two kinds of lock: lock_ covers the vector, and
 * each entry's own lock covers its mail. No method here holds both at once.
 */
#include "email/mail_list.h"

#include <utility>

namespace email {

void MailEntry::Install(MailContent&& content) {
  std::lock_guard<std::mutex> hold(lock);
  static_cast<MailContent&>(mail) = std::move(content);
  mail.setRetrieved(1);
  hasPlain.store(mail.hasPlain());
  hasHtml.store(mail.hasHtml());
  // Stored last, so a thread that reads 1 without the lock finds this content's body flags already
  // stored.
  retrieved.store(1);
}

void MailEntry::Free() {
  std::lock_guard<std::mutex> hold(lock);
  retrieved.store(0);
  hasPlain.store(0);
  hasHtml.store(0);
  mail.Free();
}

int32_t MailList::Count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int32_t>(entries_.size());
}

MailList::EntryPtr MailList::Get(int32_t n) const {
  std::lock_guard<std::mutex> hold(lock_);
  // Without the first test, n = 0 would pass the second one and the index would wrap to a huge
  // size_t.
  if (n < 1 || static_cast<size_t>(n) > entries_.size()) return nullptr;
  return entries_[static_cast<size_t>(n) - 1];
}

std::vector<MailList::EntryPtr> MailList::All() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_;
}

void MailList::Rebuild(int32_t count) {
  std::vector<EntryPtr> fresh;
  if (count > 0) {
    fresh.reserve(static_cast<size_t>(count));
    // Built before lock_ is taken, so other threads wait only for the swap.
    for (int32_t i = 0; i < count; ++i) fresh.push_back(std::make_shared<MailEntry>());
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.swap(fresh);
  }
  // `fresh` now holds the old entries; they go when their last holder lets go.
}

}  // namespace email
