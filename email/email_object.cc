#include "email/email_object.h"

#include <new>

#include "email/mail_list.h"
#include "email/pop3/mail_content.h"
#include "email/mailbox_session.h"
#include "email/smtp/smtp_message.h"
#include "email/smtp/smtp_session.h"
#include "email/worker_threads.h"
#include "platform/platform.h"

namespace email {
namespace {

constexpr int kHistorySlots = 10;
constexpr uint32_t kDestroyPollMs = 5;

static_assert(sizeof(EmailObject) <= frame::kPluginFieldsSize, "the fields fit the record");

}  // namespace

int16_t CreateRunObject(frame::ObjectRecord* record, const uint8_t* settings) {
  EmailObject* object = new (record->pluginFields) EmailObject();
  object->pop3 = new MailboxSession();
  object->pop3->ResetState();
  object->pop3->ResizeHistory(kHistorySlots);
  object->smtp = new SmtpSession();
  object->smtp->history().Resize(kHistorySlots);
  object->mails = new MailList();
  object->threads = new WorkerThreads(&object->busyCount);
  object->message = nullptr;
  object->diskMail = nullptr;
  object->htmlBody = 0;
  object->lastMessageSent.store(0);
  object->busyCount.store(0);
  object->closing.store(0);
  object->useThreads = settings != nullptr ? settings[kUseThreadsOffset] : 0;
  return 0;
}

int16_t DestroyRunObject(frame::ObjectRecord* record) {
  EmailObject* object = Object(record);
  // Workers use the sessions and the list: stop them before releasing
  // anything. Nothing waits on a server from here: a session at work has its
  // socket interrupted (a connect waiting for its greeting, a send the server
  // stopped reading), every later read ends within one wait step, and a
  // session cut off in mid-command closes without a QUIT. The cancels are
  // repeated because a worker waiting for a session's lock clears the abort
  // switches when its own transfer starts.
  object->closing.store(1);
  object->threads->smtp.Clear();
  object->threads->pop3.Clear();
  for (;;) {
    object->pop3->Cancel();
    object->smtp->Cancel();
    if (object->busyCount.load() == 0) break;
    platform::SleepMs(kDestroyPollMs);
  }
  delete object->threads;  // joins the two session threads
  delete object->pop3;     // an idle standing connection: QUIT, waited for briefly
  delete object->smtp;     // likewise
  delete object->message;
  delete object->diskMail;
  delete object->mails;
  object->~EmailObject();
  return 0;
}

bool IsUsable(frame::ObjectRecord* record) {
  const EmailObject* object = Object(record);
  return object->pop3 != nullptr && object->smtp != nullptr && object->mails != nullptr &&
         object->threads != nullptr;
}

void AbandonCutConnections(EmailObject* object) {
  if (object->smtp->connected() != 0) object->smtp->Abandon();
  if (object->pop3->connected() != 0) object->pop3->Abandon();
}

void AfterFailure(frame::ObjectRecord* record) {
  if (record != nullptr && IsUsable(record)) AbandonCutConnections(Object(record));
}

int32_t HasEnoughToSend(const EmailObject& object) {
  const SmtpMessage* message = object.message;
  if (message == nullptr) return 0;
  if (message->from().address.empty()) return 0;
  int recipients = message->RecipientCount(kRecipientTo) + message->RecipientCount(kRecipientCc) +
                   message->RecipientCount(kRecipientBcc);
  return recipients > 0 ? 1 : 0;
}

}  // namespace email
