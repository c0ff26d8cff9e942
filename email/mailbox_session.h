// The email object's mailbox connection: the POP3 session, or the IMAP
// session when the connect's server text has an IMAP scheme (imap://,
// imaps://, imap+starttls://), behind the one set of commands the POP3
// routines use. Each connect chooses the session for the connection it
// opens; every command then goes to that one.
//
// Thread safety: as the sessions: every command may be called from any
// thread (the chosen session serialises its conversation); the choice is
// made by Connect and read atomically.
#ifndef EMAIL_MAILBOX_SESSION_H_
#define EMAIL_MAILBOX_SESSION_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "email/imap/imap_session.h"
#include "email/pop3/pop3_session.h"

namespace email {

class MailContent;

class MailboxSession {
 public:
  MailboxSession() = default;
  MailboxSession(const MailboxSession&) = delete;
  MailboxSession& operator=(const MailboxSession&) = delete;

  void ResetState();
  // Closes a standing connection of the session not chosen (without a
  // goodbye: the object says it before reconnecting), then connects the
  // chosen one.
  bool Connect(const std::string& server, const std::string& user, const std::string& password,
               int port);
  bool Disconnect();
  bool ResetAndDisconnect();
  bool Stat(int32_t* count, int32_t* totalSize);
  bool Uidl();
  bool MessageSize(int32_t n, int32_t* size);
  bool MessageId(int32_t n, std::string* id);
  bool Delete(int32_t n);
  bool Reset();
  bool Noop();
  bool Retrieve(int32_t n, MailContent* content);
  bool RetrieveHeader(int32_t n, MailContent* content);

  // ---- Any thread ----
  void Abandon();
  void Cancel();
  void Abort();
  void SetTimeoutMs(uint32_t ms);
  uint32_t timeoutMs() const;
  int32_t bytesReceived() const;
  int32_t bytesExpected() const;
  int32_t connected() const;
  int32_t ready() const;
  // The chosen session's reply history.
  ResponseHistory& history();
  // Resizes both sessions' histories (may throw std::bad_alloc).
  void ResizeHistory(int slots);
  bool imap() const { return imap_.load(); }

 private:
  Pop3Session pop3_;
  ImapSession imapSession_;
  std::atomic<bool> imap_{false};
};

}  // namespace email

#endif  // EMAIL_MAILBOX_SESSION_H_
