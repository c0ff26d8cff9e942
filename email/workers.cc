/*
 * Carries out the email object's POP3 and SMTP actions: the Run functions do the work, and the
 * Start functions queue it. A Start function binds its Run function to a job, or to the bare
 * object, and StartThread posts that closure to one session's worker. Work for one session
 * therefore runs in order, while a send and a retrieve may overlap. No result goes back to the
 * caller: outcomes show in the sessions, the mail list, lastMessageSent and the debug log.
 */
#include "email/workers.h"

#include <functional>
#include <utility>

#include "common/debug_log.h"
#include "email/email_object.h"
#include "email/mail_list.h"
#include "email/mailbox_session.h"
#include "email/smtp/smtp_message.h"
#include "email/smtp/smtp_session.h"
#include "email/worker_threads.h"

namespace email {
namespace {

constexpr size_t kSendChunkSize = 4096;

// Queues `work` on the session's worker. The worker releases the work (and
// the item it holds) before it lowers the busy count, so lowering the count
// is the action's last access to the object's state.
void StartThread(EmailObject* object, SessionWorker* worker, std::function<void()> work) {
  try {
    // The lambda is mutable because it clears its own copy of the work below.
    worker->Post([object, mine = std::move(work)]() mutable {
      try {
        // Tested when the work's turn comes, not when it is queued, so actions already waiting are
        // skipped too once the object starts closing.
        if (!object->closing.load()) mine();
      } catch (...) {
        common::DebugLog::Write("A worker thread stopped on an unexpected error\n");
        AbandonCutConnections(object);
      }
      // Reached after a normal run, a skip and a caught exception alike, so the job is released on
      // each of these paths.
      mine = nullptr;
    });
  } catch (...) {
    common::DebugLog::Write("Failed to start a worker thread\n");
  }
}

SessionWorker* Pop3Worker(EmailObject* object) { return &object->threads->pop3; }
SessionWorker* SmtpWorker(EmailObject* object) { return &object->threads->smtp; }

template <typename Job>
void StartJob(std::unique_ptr<Job> job, SessionWorker* (*worker)(EmailObject*),
              void (*run)(const Job&)) {
  // Read before the move below, which leaves `job` null.
  EmailObject* object = job->object;
  // std::function needs a copyable callable, and a lambda holding a unique_ptr is not, so
  // ownership passes to a shared_ptr.
  std::shared_ptr<Job> shared(std::move(job));
  StartThread(object, worker(object), [shared, run]() { run(*shared); });
}

}  // namespace

void RunPop3Connect(const Pop3ConnectJob& job) {
  MailboxSession* pop3 = job.object->pop3;
  if (pop3->ready()) pop3->Disconnect();
  if (!pop3->Connect(job.server, job.user, job.password, job.port)) {
    return;
  }
  pop3->Noop();
  int32_t count = 0;
  int32_t total = 0;
  // When Stat fails, whatever it left in `count` is discarded and the list is rebuilt with no
  // entries; the connection stays up.
  if (!pop3->Stat(&count, &total)) count = 0;
  try {
    // Only running out of memory is handled here; another exception goes on to the caller, which
    // for queued work is StartThread's handler.
    job.object->mails->Rebuild(count);
  } catch (const std::bad_alloc&) {
    common::DebugLog::Format("Not enough memory for a mail list of %d messages\n", count);
  }
}

void RunPop3Disconnect(EmailObject* object) {
  object->pop3->ResetAndDisconnect();
}

void RunDelete(const MailNumberJob& job) {
  // Looked up now because a connect queued earlier may have rebuilt the list since the number was
  // given.
  if (!job.object->mails->Get(job.mailNumber)) return;
  job.object->pop3->Delete(job.mailNumber);
}

void RunRetrieve(const MailNumberJob& job) {
  MailList::EntryPtr entry = job.object->mails->Get(job.mailNumber);
  if (!entry) return;
  MailContent content;
  if (job.object->pop3->Retrieve(job.mailNumber, &content)) entry->Install(std::move(content));
}

void RunNoop(EmailObject* object) { object->pop3->Noop(); }
void RunReset(EmailObject* object) { object->pop3->Reset(); }
void RunUidl(EmailObject* object) { object->pop3->Uidl(); }

void RunSmtpConnect(const SmtpConnectJob& job) {
  SmtpSession* smtp = job.object->smtp;
  if (smtp->ready()) smtp->Disconnect();
  // The job outlives this call, which keeps the c_str() pointers valid. The cast keeps the low 16
  // bits of the port, so 587 passes unchanged.
  smtp->Connect(job.server.c_str(), job.authMethod, job.user.c_str(), job.password.c_str(),
                static_cast<uint16_t>(job.port), job.localAddress.c_str());
}

void RunSend(const SendJob& job) {
  const SmtpMessage& message = *job.message;
  std::vector<MailAddress> recipients = message.AllRecipients();
  std::string text;
  // A rendering that lost a part (an attachment gone since it was added) is
  // not sent: the composer has logged why.
  if (!message.SaveToMemory(&text)) return;
  if (job.object->smtp->SendPreparedMessage(text.data(), text.size(), recipients, message,
                                            kSendChunkSize)) {
    job.object->lastMessageSent.store(1);
  }
}

void StartPop3Connect(std::unique_ptr<Pop3ConnectJob> job) {
  StartJob(std::move(job), &Pop3Worker, &RunPop3Connect);
}

void StartPop3Disconnect(EmailObject* object) {
  // The closure holds a bare pointer, so the object must outlive the queued work; destroying the
  // worker joins its thread.
  StartThread(object, Pop3Worker(object), [object]() { RunPop3Disconnect(object); });
}

void StartDelete(std::unique_ptr<MailNumberJob> job) { StartJob(std::move(job), &Pop3Worker, &RunDelete); }
void StartRetrieve(std::unique_ptr<MailNumberJob> job) { StartJob(std::move(job), &Pop3Worker, &RunRetrieve); }

void StartNoop(EmailObject* object) {
  StartThread(object, Pop3Worker(object), [object]() { RunNoop(object); });
}
void StartReset(EmailObject* object) {
  StartThread(object, Pop3Worker(object), [object]() { RunReset(object); });
}
void StartUidl(EmailObject* object) {
  StartThread(object, Pop3Worker(object), [object]() { RunUidl(object); });
}

void StartSmtpConnect(std::unique_ptr<SmtpConnectJob> job) {
  StartJob(std::move(job), &SmtpWorker, &RunSmtpConnect);
}

void StartSend(std::unique_ptr<SendJob> job) { StartJob(std::move(job), &SmtpWorker, &RunSend); }

}  // namespace email
