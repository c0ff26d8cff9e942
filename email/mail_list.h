// The email object's list of the mailbox's mails: entry n - 1 holds
// message n as a ReceivedMail.
//
// The list is shared by the host's thread (conditions, expressions, the
// free and save actions) and by workers (a POP3 connect rebuilding it,
// retrieve workers filling entries). It is kept safe this way:
//   - Entries are held by shared pointers. Rebuild swaps in new entries
//     under the list's short lock; an old entry lives on until the last
//     thread holding it lets go, so nobody uses an entry being released.
//   - Each entry has its own lock over its ReceivedMail. It is held only
//     while content is read or replaced in memory or written to a file,
//     never during a server conversation: a retrieval fills a private
//     MailContent and installs it with Install().
//   - The retrieved flag and the two body flags are mirrored in atomics, so
//     conditions read single values without waiting for an entry's lock.
//
// Thread safety: every member may be called from any thread.
#ifndef EMAIL_MAIL_LIST_H_
#define EMAIL_MAIL_LIST_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "email/pop3/received_mail.h"

namespace email {

class MailEntry {
 public:
  // Guards `mail`. Hold it while reading or changing the content.
  std::mutex lock;
  ReceivedMail mail;

  // Mirrors of mail.retrieved(), hasPlain() and hasHtml() (lock-free reads).
  std::atomic<int32_t> retrieved{0};
  std::atomic<int32_t> hasPlain{0};
  std::atomic<int32_t> hasHtml{0};

  // Replaces the content by `content` (the server header is kept) and marks
  // the entry retrieved. Takes the entry's lock.
  void Install(MailContent&& content);
  // The free actions: releases the server header, clears the retrieved flag
  // and the content. Takes the entry's lock.
  void Free();
};

class MailList {
 public:
  using EntryPtr = std::shared_ptr<MailEntry>;

  MailList() = default;
  // Releases the entries under the list's lock, as every other change.
  ~MailList() { Clear(); }
  MailList(const MailList&) = delete;
  MailList& operator=(const MailList&) = delete;

  // Number of entries.
  int32_t Count() const;
  // Entry n (1-based), or null when n is not between 1 and Count().
  EntryPtr Get(int32_t n) const;
  // Every entry, in order (a snapshot).
  std::vector<EntryPtr> All() const;
  // Releases every entry (once no thread holds it) and makes `count` empty
  // ones (none for a negative count).
  void Rebuild(int32_t count);
  // Releases every entry.
  void Clear() { Rebuild(0); }

 private:
  mutable std::mutex lock_;
  std::vector<EntryPtr> entries_;
};

}  // namespace email

#endif  // EMAIL_MAIL_LIST_H_
