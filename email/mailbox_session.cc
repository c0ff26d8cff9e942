#include "email/mailbox_session.h"

namespace email {

#define MAILBOX_FORWARD(call) (imap_.load() ? imapSession_.call : pop3_.call)

void MailboxSession::ResetState() {
  pop3_.ResetState();
  imapSession_.ResetState();
  imap_ = false;
}

bool MailboxSession::Connect(const std::string& server, const std::string& user,
                             const std::string& password, int port) {
  const bool imap = IsImapServerText(server);
  if (imap) {
    if (pop3_.connected() != 0) pop3_.Drop();
  } else if (imapSession_.connected() != 0) {
    imapSession_.Drop();
  }
  imap_ = imap;
  return imap ? imapSession_.Connect(server, user, password, port)
              : pop3_.Connect(server, user, password, port);
}

bool MailboxSession::Disconnect() { return MAILBOX_FORWARD(Disconnect()); }
bool MailboxSession::ResetAndDisconnect() { return MAILBOX_FORWARD(ResetAndDisconnect()); }
bool MailboxSession::Stat(int32_t* count, int32_t* totalSize) {
  return MAILBOX_FORWARD(Stat(count, totalSize));
}
bool MailboxSession::Uidl() { return MAILBOX_FORWARD(Uidl()); }
bool MailboxSession::MessageSize(int32_t n, int32_t* size) {
  return MAILBOX_FORWARD(MessageSize(n, size));
}
bool MailboxSession::MessageId(int32_t n, std::string* id) {
  return MAILBOX_FORWARD(MessageId(n, id));
}
bool MailboxSession::Delete(int32_t n) { return MAILBOX_FORWARD(Delete(n)); }
bool MailboxSession::Reset() { return MAILBOX_FORWARD(Reset()); }
bool MailboxSession::Noop() { return MAILBOX_FORWARD(Noop()); }
bool MailboxSession::Retrieve(int32_t n, MailContent* content) {
  return MAILBOX_FORWARD(Retrieve(n, content));
}
bool MailboxSession::RetrieveHeader(int32_t n, MailContent* content) {
  return MAILBOX_FORWARD(RetrieveHeader(n, content));
}

void MailboxSession::Abandon() {
  if (pop3_.connected() != 0) pop3_.Abandon();
  if (imapSession_.connected() != 0) imapSession_.Abandon();
}

void MailboxSession::Cancel() {
  pop3_.Cancel();
  imapSession_.Cancel();
}

void MailboxSession::Abort() {
  pop3_.Abort();
  imapSession_.Abort();
}

void MailboxSession::SetTimeoutMs(uint32_t ms) {
  pop3_.SetTimeoutMs(ms);
  imapSession_.SetTimeoutMs(ms);
}

uint32_t MailboxSession::timeoutMs() const { return MAILBOX_FORWARD(timeoutMs()); }
int32_t MailboxSession::bytesReceived() const { return MAILBOX_FORWARD(bytesReceived()); }
int32_t MailboxSession::bytesExpected() const { return MAILBOX_FORWARD(bytesExpected()); }
int32_t MailboxSession::connected() const { return MAILBOX_FORWARD(connected()); }
int32_t MailboxSession::ready() const { return MAILBOX_FORWARD(ready()); }
ResponseHistory& MailboxSession::history() { return MAILBOX_FORWARD(history()); }

void MailboxSession::ResizeHistory(int slots) {
  pop3_.history().Resize(slots);
  imapSession_.history().Resize(slots);
}

#undef MAILBOX_FORWARD

}  // namespace email
