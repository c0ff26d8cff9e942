// The email object's SMTP-side actions: connect and leave the server,
// compose the message and send it. Composing actions do nothing while the
// object has no message.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "common/debug_log.h"
#include "email/email_object.h"
#include "email/normalise_separators.h"
#include "email/routine_support.h"
#include "email/routines.h"
#include "email/smtp/smtp_message.h"
#include "email/smtp/smtp_session.h"
#include "email/worker_threads.h"
#include "email/workers.h"
#include "platform/charset.h"

namespace email {
namespace {

// The message under composition, or null.
SmtpMessage* Message(frame::ObjectRecord* record) { return Object(record)->message; }

// The set-recipients actions: a non-empty text, separators tidied.
void AddRecipients(frame::ObjectRecord* record, int32_t text, int kind) {
  SmtpMessage* message = Message(record);
  const char* value = TextOrEmpty(text);
  // The test looks at the raw text, before the separators are tidied, so an empty parameter leaves
  // the recipients already added untouched.
  if (message == nullptr || *value == '\0') return;
  message->AddRecipients(NormaliseSeparators(value), kind);
}

// The remove-recipient actions: only an index inside the list.
void RemoveRecipient(frame::ObjectRecord* record, int32_t index, int kind) {
  SmtpMessage* message = Message(record);
  if (message == nullptr) return;
  // The index counts from 0 within one kind of recipient: with three Cc entries, 0 to 2 are
  // accepted, while -1 and 3 leave the list as it is.
  if (index < 0 || index >= message->RecipientCount(kind)) return;
  message->RemoveRecipient(index, kind);
}

}  // namespace

int16_t FRAME_CALL ActionSmtpConnect(frame::ObjectRecord* record, int32_t, int32_t) {
  auto job = std::make_unique<SmtpConnectJob>();
  job->object = Object(record);
  // Each NextAction call takes the following parameter of the action, so these statements must
  // stay in parameter order: server, method, user, password, port, local address.
  job->server = NextActionText(record);
  job->authMethod = NextActionInteger(record);
  job->user = NextActionText(record);
  job->password = NextActionText(record);
  job->port = NextActionInteger(record);
  job->localAddress = NextActionText(record);
  // An unknown method falls back to no authentication instead of refusing the connect. This
  // happens before the paths split, so the worker and the direct call both get a method within
  // range.
  if (job->authMethod < kAuthNone || job->authMethod > kLastAuthMethod) job->authMethod = kAuthNone;
  if (job->object->useThreads) {
    StartSmtpConnect(std::move(job));
    // The job has been moved away and the pointer is now null, so the direct path below must not
    // be reached.
    return 0;
  }
  // On the host's thread a standing connection refuses the connect: the
  // application leaves it first with the disconnect action.
  job->object->smtp->Connect(job->server.c_str(), job->authMethod, job->user.c_str(),
                             job->password.c_str(), static_cast<uint16_t>(job->port),
                             job->localAddress.c_str());
  return 0;
}

int16_t FRAME_CALL ActionSmtpDisconnect(frame::ObjectRecord* record, int32_t, int32_t) {
  // Unlike connect and send, this runs on the calling thread whatever useThreads says, and it does
  // not pass through the SMTP worker's queue.
  Object(record)->smtp->Disconnect();
  return 0;
}

int16_t FRAME_CALL ActionSmtpSetTimeout(frame::ObjectRecord* record, int32_t ms, int32_t) {
  Object(record)->smtp->SetTimeoutMs(static_cast<uint32_t>(ms));
  return 0;
}

int16_t FRAME_CALL ActionSetTo(frame::ObjectRecord* record, int32_t text, int32_t) {
  // To, Cc and Bcc differ only in the kind passed on; the shared helper holds the checks for a
  // missing message and an empty text.
  AddRecipients(record, text, kRecipientTo);
  return 0;
}

int16_t FRAME_CALL ActionRemoveTo(frame::ObjectRecord* record, int32_t index, int32_t) {
  RemoveRecipient(record, index, kRecipientTo);
  return 0;
}

int16_t FRAME_CALL ActionSetCc(frame::ObjectRecord* record, int32_t text, int32_t) {
  AddRecipients(record, text, kRecipientCc);
  return 0;
}

int16_t FRAME_CALL ActionRemoveCc(frame::ObjectRecord* record, int32_t index, int32_t) {
  RemoveRecipient(record, index, kRecipientCc);
  return 0;
}

int16_t FRAME_CALL ActionSetBcc(frame::ObjectRecord* record, int32_t text, int32_t) {
  AddRecipients(record, text, kRecipientBcc);
  return 0;
}

int16_t FRAME_CALL ActionRemoveBcc(frame::ObjectRecord* record, int32_t index, int32_t) {
  RemoveRecipient(record, index, kRecipientBcc);
  return 0;
}

int16_t FRAME_CALL ActionAddCustomHeader(frame::ObjectRecord* record, int32_t text, int32_t) {
  SmtpMessage* message = Message(record);
  const char* value = TextOrEmpty(text);
  if (message != nullptr && *value != '\0') message->AddCustomHeader(value);
  return 0;
}

int16_t FRAME_CALL ActionRemoveCustomHeader(frame::ObjectRecord* record, int32_t index, int32_t) {
  SmtpMessage* message = Message(record);
  // The same rule as for recipients: a 0-based index, with anything outside the list ignored.
  if (message == nullptr || index < 0 || index >= message->CustomHeaderCount()) return 0;
  message->RemoveCustomHeader(index);
  return 0;
}

int16_t FRAME_CALL ActionSaveMessage(frame::ObjectRecord* record, int32_t path, int32_t) {
  SmtpMessage* message = Message(record);
  const char* value = TextOrEmpty(path);
  // An empty path is ignored, so no save is attempted without a file name.
  if (message != nullptr && *value != '\0') message->SaveToFile(value);
  return 0;
}

int16_t FRAME_CALL ActionSetFrom(frame::ObjectRecord* record, int32_t text, int32_t) {
  SmtpMessage* message = Message(record);
  const char* value = TextOrEmpty(text);
  // An empty text keeps the sender set earlier; this action cannot clear it.
  if (message != nullptr && *value != '\0') message->SetFrom(value);
  return 0;
}

int16_t FRAME_CALL ActionSetSubject(frame::ObjectRecord* record, int32_t text, int32_t) {
  SmtpMessage* message = Message(record);
  // An empty text is passed on here, unlike in ActionSetFrom and ActionSetReplyTo, where it is
  // ignored.
  if (message != nullptr) message->SetSubject(TextOrEmpty(text));
  return 0;
}

int16_t FRAME_CALL ActionSetXMailer(frame::ObjectRecord* record, int32_t text, int32_t) {
  SmtpMessage* message = Message(record);
  if (message != nullptr) message->SetXMailer(TextOrEmpty(text));
  return 0;
}

int16_t FRAME_CALL ActionSetReplyTo(frame::ObjectRecord* record, int32_t text, int32_t) {
  SmtpMessage* message = Message(record);
  const char* value = TextOrEmpty(text);
  // As with the sender, an empty text leaves the earlier reply address in place.
  if (message != nullptr && *value != '\0') message->SetReplyTo(value);
  return 0;
}

int16_t FRAME_CALL ActionAddAttachments(frame::ObjectRecord* record, int32_t text, int32_t) {
  SmtpMessage* message = Message(record);
  const char* value = TextOrEmpty(text);
  if (message != nullptr && *value != '\0') message->AddAttachments(value);
  return 0;
}

int16_t FRAME_CALL ActionCreateMessage(frame::ObjectRecord* record, int32_t, int32_t) {
  // The three parameters are read in order (MIME flag, HTML flag, charset) before the old message
  // is touched.
  int32_t mime = NextActionInteger(record);
  int32_t html = NextActionInteger(record);
  std::string charset = NextActionText(record);
  EmailObject* object = Object(record);
  delete object->message;
  // Cleared before the allocation: if creating the new message throws, the object is left with no
  // message, which the composing actions tolerate, rather than with a pointer to the deleted one.
  object->message = nullptr;
  object->message = new SmtpMessage();
  object->message->SetMime(mime);
  // The HTML choice is kept on the object, not in the message. ActionAddBodyText reads it later,
  // so it holds for each body text added until the next create.
  object->htmlBody = html;
  // The application's texts are in the system code page: that is their
  // charset unless it names another.
  object->message->SetCharset(charset.empty() ? platform::SystemCharsetName() : charset);
  return 0;
}

int16_t FRAME_CALL ActionSendMessage(frame::ObjectRecord* record, int32_t, int32_t) {
  EmailObject* object = Object(record);
  // Reset ahead of the checks, so that a send refused below also reads as not sent in
  // ConditionMessageSent.
  object->lastMessageSent.store(0);
  // The null test also covers both dereferences of the message further down.
  if (object->message == nullptr || !HasEnoughToSend(*object)) return 0;
  if (object->useThreads) {
    // The worker renders a private copy: composing actions after this one
    // cannot change what it sends.
    auto job = std::make_unique<SendJob>();
    job->object = object;
    job->message = std::make_unique<SmtpMessage>(*object->message);
    // Ownership of the job and its message copy passes to the worker side, and the action returns
    // without waiting for the outcome; lastMessageSent is still 0 as far as this function has set
    // it.
    StartSend(std::move(job));
    return 0;
  }
  // Without threads the send finishes inside the action, so the condition has its final answer on
  // return. A failure needs no store, because the 0 from above stands.
  if (object->smtp->SendMessage(*object->message)) object->lastMessageSent.store(1);
  return 0;
}

int16_t FRAME_CALL ActionAddBodyText(frame::ObjectRecord* record, int32_t text, int32_t) {
  EmailObject* object = Object(record);
  const char* value = TextOrEmpty(text);
  if (object->message == nullptr || *value == '\0') return 0;
  // The format was fixed by ActionCreateMessage: any nonzero flag sends the text to the HTML body,
  // 0 to the plain one.
  if (object->htmlBody != 0) {
    object->message->AddHtml(value, "");
  } else {
    object->message->AddText(value);
  }
  return 0;
}

int16_t FRAME_CALL ActionSmtpHistorySize(frame::ObjectRecord* record, int32_t slots, int32_t) {
  // The slot count comes straight from the application and may ask for more memory than there is.
  // Catching here keeps the exception from leaving the action, which logs the count and returns
  // normally.
  try {
    Object(record)->smtp->history().Resize(slots);
  } catch (const std::exception&) {
    common::DebugLog::Format("Not enough memory for a response buffer of %d entries\n", slots);
  }
  return 0;
}

int16_t FRAME_CALL ActionSetPriority(frame::ObjectRecord* record, int32_t priority, int32_t) {
  // Out-of-range priorities are pulled to the nearest end instead of being rejected: 0 becomes 1,
  // 9 becomes 5, and 3 stays 3.
  int32_t clamped = std::min<int32_t>(std::max<int32_t>(priority, 1), 5);
  SmtpMessage* message = Message(record);
  if (message != nullptr) message->SetPriority(clamped);
  return 0;
}

int16_t FRAME_CALL ActionAbortSending(frame::ObjectRecord* record, int32_t, int32_t) {
  EmailObject* object = Object(record);
  // Two steps are needed because Abort acts on the session while waiting jobs sit in the worker's
  // queue. The composed message is not touched, so it can be sent again afterwards.
  object->smtp->Abort();
  object->threads->smtp.Clear();  // the sending actions not yet begun go too
  return 0;
}

}  // namespace email
