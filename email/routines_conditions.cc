// The email object's conditions: each reads single values and returns the
// tested field itself; none waits for a session or talks to a server.
#include "email/email_object.h"
#include "email/mail_list.h"
#include "email/pop3/mail_content.h"
#include "email/mailbox_session.h"
#include "email/routines.h"
#include "email/smtp/smtp_session.h"

namespace email {

// Each condition resolves the record to its EmailObject with Object() and reports the state at the
// moment of the call, so an answer may be outdated once an action or a worker changes that object.
int32_t FRAME_CALL ConditionPop3Connected(frame::ObjectRecord* record, int32_t, int32_t) {
  return Object(record)->pop3->ready();
}

int32_t FRAME_CALL ConditionSmtpConnected(frame::ObjectRecord* record, int32_t, int32_t) {
  return Object(record)->smtp->ready();
}

int32_t FRAME_CALL ConditionMailReceived(frame::ObjectRecord* record, int32_t number, int32_t) {
  MailList::EntryPtr entry = Object(record)->mails->Get(number);
  // A number without an entry answers 0, the same as a mail that is listed but not yet retrieved.
  return entry ? entry->retrieved.load() : 0;
}

int32_t FRAME_CALL ConditionMessageSent(frame::ObjectRecord* record, int32_t, int32_t) {
  // ActionSendMessage stores 0 here before its own checks, so an earlier success does not show
  // through a later refused send.
  return Object(record)->lastMessageSent.load();
}

int32_t FRAME_CALL ConditionMailHasPlain(frame::ObjectRecord* record, int32_t number, int32_t) {
  MailList::EntryPtr entry = Object(record)->mails->Get(number);
  // Testing retrieved first means hasPlain is consulted only for a mail that has arrived.
  if (!entry || entry->retrieved.load() == 0) return 0;
  return entry->hasPlain.load();
}

int32_t FRAME_CALL ConditionMailHasHtml(frame::ObjectRecord* record, int32_t number, int32_t) {
  MailList::EntryPtr entry = Object(record)->mails->Get(number);
  if (!entry || entry->retrieved.load() == 0) return 0;
  return entry->hasHtml.load();
}

int32_t FRAME_CALL ConditionDiskHasPlain(frame::ObjectRecord* record, int32_t, int32_t) {
  // Loading or freeing the disk mail deletes this object, so the pointer is fetched anew on each
  // call and never kept.
  const MailContent* disk = Object(record)->diskMail;
  return disk != nullptr ? disk->hasPlain() : 0;
}

int32_t FRAME_CALL ConditionDiskHasHtml(frame::ObjectRecord* record, int32_t, int32_t) {
  const MailContent* disk = Object(record)->diskMail;
  return disk != nullptr ? disk->hasHtml() : 0;
}

int32_t FRAME_CALL ConditionEnoughToSend(frame::ObjectRecord* record, int32_t, int32_t) {
  // ActionSendMessage applies the same test before sending.
  return HasEnoughToSend(*Object(record));
}

int32_t FRAME_CALL ConditionThreadsRunning(frame::ObjectRecord* record, int32_t, int32_t) {
  // The count is returned as it stands, not reduced to 0 or 1.
  return Object(record)->busyCount.load();
}

}  // namespace email
