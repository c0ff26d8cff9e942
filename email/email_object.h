// The email object: the plug-in's fields of an ObjectRecord, from offset 184.
//
// One email object owns one POP3 connection, one SMTP connection, at most
// one message under composition, the list of the mailbox's mails, at most
// one mail loaded from a file and the text its text expressions last built.
// With the use-threads setting on, the long actions run on worker threads
// (email/workers.h); `busyCount` counts them.
//
// Who touches what:
//   - `mails` is shared with workers and protected by MailList itself.
//   - `pop3` and `smtp` serialise their own server conversations; their
//     flags and counters are atomics.
//   - `message`, `htmlBody`, `returnedText` and `diskMail` belong to the
//     host's thread alone (a background send renders a private copy).
//   - `lastMessageSent`, `busyCount` and `closing` are atomics written by
//     workers and read by conditions.
//
// Thread safety: CreateRunObject, DestroyRunObject and HasEnoughToSend run
// on the host's thread.
#ifndef EMAIL_EMAIL_OBJECT_H_
#define EMAIL_EMAIL_OBJECT_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "frame/frame.h"

namespace email {

class MailContent;
class MailList;
class MailboxSession;
class SmtpMessage;
class SmtpSession;
class WorkerThreads;

struct EmailObject {
  MailList* mails;       // the mailbox's mails, message n at n - 1
  MailboxSession* pop3;  // owned: the POP3 or IMAP mailbox connection
  SmtpSession* smtp;     // owned
  SmtpMessage* message;  // owned, or null before the first create
  int32_t htmlBody;      // body text goes in as HTML when nonzero
  std::atomic<int32_t> lastMessageSent;
  std::string returnedText;      // result of the last built text expression
  MailContent* diskMail;         // owned, or null
  uint8_t useThreads;            // nonzero: long actions run on workers
  std::atomic<uint8_t> closing;  // set by DestroyRunObject: workers skip work
  std::atomic<int32_t> busyCount;
  WorkerThreads* threads;  // owned: handles of the worker threads
};

// The use-threads byte of the settings record (header included).
constexpr size_t kUseThreadsOffset = 28;

// The email object of `record`.
inline EmailObject* Object(frame::ObjectRecord* record) {
  return frame::PluginFields<EmailObject>(record);
}

// Builds the object in `record` from the 30-byte settings record (header
// included): both sessions with 10-slot reply histories, nothing else.
// Returns 0.
int16_t CreateRunObject(frame::ObjectRecord* record, const uint8_t* settings);
// Asks running workers to abort, waits until none runs (and joins their
// threads), then sends QUIT on standing connections and releases everything
// the object owns. Returns 0.
int16_t DestroyRunObject(frame::ObjectRecord* record);

// False when CreateRunObject could not build the object (its routines then
// answer their failure value without running).
bool IsUsable(frame::ObjectRecord* record);
// After an exception stopped a routine or a worker: each connected session
// is abandoned (closed without QUIT), as its conversation may have been cut,
// so nothing is ever sent on a connection in an unknown state. A session
// another thread holds is left to that thread.
void AbandonCutConnections(EmailObject* object);
// The same for the exception barrier (frame/barrier.h); null does nothing.
void AfterFailure(frame::ObjectRecord* record);

// 1 when the message exists, has a from address and at least one To, Cc or
// Bcc recipient; else 0.
int32_t HasEnoughToSend(const EmailObject& object);

}  // namespace email

#endif  // EMAIL_EMAIL_OBJECT_H_
