// The email object's background operations. With the use-threads setting on,
// each long action builds a work item (owning copies of the texts it needs)
// and queues it on its session's worker (EmailObject::threads, see
// WorkerThreads): SMTP actions on the SMTP worker, POP3 actions on the POP3
// worker, each taken in the order issued. EmailObject::busyCount counts the
// actions queued or running. With the setting off the actions call the same
// Run* functions directly on the host's thread.
//
// A worker that cannot be started writes one log line and the action is
// dropped. Once DestroyRunObject has set EmailObject::closing, an action
// that has not begun is skipped.
//
// Thread safety: Start* run on the host's thread; Run* on whichever thread
// does the work (the sessions and the mail list serialise themselves).
#ifndef EMAIL_WORKERS_H_
#define EMAIL_WORKERS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "email/email_object.h"

namespace email {

class SmtpMessage;

struct Pop3ConnectJob {
  EmailObject* object;
  std::string server;
  std::string user;
  std::string password;
  int32_t port;
};

struct MailNumberJob {
  int32_t mailNumber;
  EmailObject* object;
};

struct SmtpConnectJob {
  EmailObject* object;
  std::string server;
  std::string user;
  std::string password;
  std::string localAddress;
  int32_t authMethod;  // already mapped to 0-3
  int32_t port;
};

// The message snapshot a background send renders.
struct SendJob {
  EmailObject* object;
  std::unique_ptr<SmtpMessage> message;
};

// POP3 connect: QUIT a standing connection, log in, NOOP, STAT and rebuild
// the mail list with one empty entry per message. A failed login leaves the
// list as it was.
void RunPop3Connect(const Pop3ConnectJob& job);
// POP3 disconnect: RSET, then QUIT.
void RunPop3Disconnect(EmailObject* object);
// DELE of a mail number still valid when the work runs.
void RunDelete(const MailNumberJob& job);
// RETR of a mail number still valid when the work runs into a private
// content, installed into the entry (marked retrieved) on success.
void RunRetrieve(const MailNumberJob& job);
void RunNoop(EmailObject* object);
void RunReset(EmailObject* object);
void RunUidl(EmailObject* object);
// SMTP connect: QUIT a standing connection first, then log in.
void RunSmtpConnect(const SmtpConnectJob& job);
// Renders the snapshot, sends it to its To, Cc and Bcc recipients in 4096-
// byte chunks and sets lastMessageSent on the server's 250.
void RunSend(const SendJob& job);

// Start the work above on a worker thread (see the file comment).
void StartPop3Connect(std::unique_ptr<Pop3ConnectJob> job);
void StartPop3Disconnect(EmailObject* object);
void StartDelete(std::unique_ptr<MailNumberJob> job);
void StartRetrieve(std::unique_ptr<MailNumberJob> job);
void StartNoop(EmailObject* object);
void StartReset(EmailObject* object);
void StartUidl(EmailObject* object);
void StartSmtpConnect(std::unique_ptr<SmtpConnectJob> job);
void StartSend(std::unique_ptr<SendJob> job);

}  // namespace email

#endif  // EMAIL_WORKERS_H_
