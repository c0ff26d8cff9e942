// The email object's expressions over the sessions' settings, replies and
// progress (always answered), and over the message under composition.
#include <string>

#include "email/email_object.h"
#include "email/mailbox_session.h"
#include "email/routine_support.h"
#include "email/routines.h"
#include "email/smtp/smtp_message.h"
#include "email/smtp/smtp_session.h"

namespace email {
namespace {

// How a recipient expression reads its recipient.
enum class RecipientPart { kFormatted, kAddress, kName };

// Before a message is created the count is 0, the same answer as for a message without recipients
// of this kind.
int32_t RecipientCount(frame::ObjectRecord* record, int kind) {
  const SmtpMessage* message = Object(record)->message;
  return message != nullptr ? message->RecipientCount(kind) : 0;
}

int32_t RecipientText(frame::ObjectRecord* record, int32_t handle, int kind, RecipientPart part) {
  int32_t index = ExpressionParams(record, handle).Integer();
  frame::SetStringResult(record);
  EmailObject* object = Object(record);
  const SmtpMessage* message = object->message;
  // Recipients are numbered from 0, unlike mails and attachments: with two of them, 0 and 1 pass
  // and 2 gives the empty text. The null test comes first because the count is read through the
  // message, and the range test must precede the call to Recipient.
  if (message == nullptr || index < 0 || index >= message->RecipientCount(kind)) {
    return EmptyText();
  }
  const MailAddress& address = message->Recipient(index, kind);
  // The formatted form is made for this call, so it goes through BuiltText with the object, which
  // keeps the last built text. Address and name are already held as strings and go through
  // StoredText, which needs no object.
  switch (part) {
    case RecipientPart::kFormatted: return BuiltText(object, address.Format());
    case RecipientPart::kAddress: return StoredText(address.address);
    // Leaves the switch for the return below it, so the function ends in a return on every path
    // without a default case that would hide a newly added part from compiler warnings.
    case RecipientPart::kName: break;
  }
  return StoredText(address.displayName);
}

}  // namespace

// ---- Session settings, replies and progress ----

int32_t FRAME_CALL ExprPopTimeout(frame::ObjectRecord* record, int32_t) {
  // The timeout is in milliseconds; the cast fits it to the signed 32-bit result of an expression.
  return static_cast<int32_t>(Object(record)->pop3->timeoutMs());
}

int32_t FRAME_CALL ExprPopResponseNo(frame::ObjectRecord* record, int32_t handle) {
  int32_t index = ExpressionParams(record, handle).Integer();
  frame::SetStringResult(record);
  EmailObject* object = Object(record);
  // The reply is taken into a local string, so the emptiness test and the returned text concern
  // the same reply even when a worker adds another one meanwhile.
  std::string reply = object->pop3->history().At(index);
  return reply.empty() ? EmptyText() : BuiltText(object, std::move(reply));
}

int32_t FRAME_CALL ExprSmtpResponseNo(frame::ObjectRecord* record, int32_t handle) {
  int32_t index = ExpressionParams(record, handle).Integer();
  frame::SetStringResult(record);
  EmailObject* object = Object(record);
  std::string reply = object->smtp->history().At(index);
  // An empty reply is answered with EmptyText, so the caller cannot tell an empty history slot
  // from a reply without text.
  return reply.empty() ? EmptyText() : BuiltText(object, std::move(reply));
}

int32_t FRAME_CALL ExprSmtpLastResponseCode(frame::ObjectRecord* record, int32_t) {
  // No lock is taken for this code or for the byte counters below: the sessions keep them as
  // atomics, so the host can poll them while a worker is in the middle of a transfer.
  return Object(record)->smtp->lastResponseCode();
}

int32_t FRAME_CALL ExprSmtpTimeout(frame::ObjectRecord* record, int32_t) {
  return static_cast<int32_t>(Object(record)->smtp->timeoutMs());
}

int32_t FRAME_CALL ExprSmtpHistorySize(frame::ObjectRecord* record, int32_t) {
  return Object(record)->smtp->history().Size();
}

int32_t FRAME_CALL ExprPopHistorySize(frame::ObjectRecord* record, int32_t) {
  return Object(record)->pop3->history().Size();
}

int32_t FRAME_CALL ExprPopBytesExpected(frame::ObjectRecord* record, int32_t) {
  // Expected and received bytes are read by separate expressions, so during a transfer the two
  // values may come from different moments.
  return Object(record)->pop3->bytesExpected();
}

int32_t FRAME_CALL ExprSmtpBytesTotal(frame::ObjectRecord* record, int32_t) {
  return Object(record)->smtp->bytesTotal();
}

int32_t FRAME_CALL ExprPopBytesReceived(frame::ObjectRecord* record, int32_t) {
  return Object(record)->pop3->bytesReceived();
}

int32_t FRAME_CALL ExprSmtpBytesSent(frame::ObjectRecord* record, int32_t) {
  return Object(record)->smtp->bytesSent();
}

// ---- The message under composition ----

int32_t FRAME_CALL ExprNRecipientsTo(frame::ObjectRecord* r, int32_t) {
  // The kind constant selects the recipient list; the valid indexes of the recipient expressions
  // below run from 0 to this count minus 1.
  return RecipientCount(r, kRecipientTo);
}
int32_t FRAME_CALL ExprNRecipientsCc(frame::ObjectRecord* r, int32_t) {
  return RecipientCount(r, kRecipientCc);
}
int32_t FRAME_CALL ExprNRecipientsBcc(frame::ObjectRecord* r, int32_t) {
  return RecipientCount(r, kRecipientBcc);
}

int32_t FRAME_CALL ExprRecipientTo(frame::ObjectRecord* r, int32_t h) {
  // The nine wrappers from here on combine three kinds with three parts. They share the index rule
  // and the empty-text cases of RecipientText, so a change there affects them all.
  return RecipientText(r, h, kRecipientTo, RecipientPart::kFormatted);
}
int32_t FRAME_CALL ExprRecipientCc(frame::ObjectRecord* r, int32_t h) {
  return RecipientText(r, h, kRecipientCc, RecipientPart::kFormatted);
}
int32_t FRAME_CALL ExprRecipientBcc(frame::ObjectRecord* r, int32_t h) {
  return RecipientText(r, h, kRecipientBcc, RecipientPart::kFormatted);
}
int32_t FRAME_CALL ExprAddressTo(frame::ObjectRecord* r, int32_t h) {
  return RecipientText(r, h, kRecipientTo, RecipientPart::kAddress);
}
int32_t FRAME_CALL ExprAddressCc(frame::ObjectRecord* r, int32_t h) {
  return RecipientText(r, h, kRecipientCc, RecipientPart::kAddress);
}
int32_t FRAME_CALL ExprAddressBcc(frame::ObjectRecord* r, int32_t h) {
  return RecipientText(r, h, kRecipientBcc, RecipientPart::kAddress);
}
int32_t FRAME_CALL ExprNameTo(frame::ObjectRecord* r, int32_t h) {
  return RecipientText(r, h, kRecipientTo, RecipientPart::kName);
}
int32_t FRAME_CALL ExprNameCc(frame::ObjectRecord* r, int32_t h) {
  return RecipientText(r, h, kRecipientCc, RecipientPart::kName);
}
int32_t FRAME_CALL ExprNameBcc(frame::ObjectRecord* r, int32_t h) {
  return RecipientText(r, h, kRecipientBcc, RecipientPart::kName);
}

int32_t FRAME_CALL ExprMimeEncoded(frame::ObjectRecord* record, int32_t) {
  const SmtpMessage* message = Object(record)->message;
  // Without a message the answer is 0, the same as for a message whose mime() is 0.
  return message != nullptr ? message->mime() : 0;
}

int32_t FRAME_CALL ExprCharset(frame::ObjectRecord* record, int32_t) {
  // The string mark comes before the message test, so that the empty text returned without a
  // message is a string result too.
  frame::SetStringResult(record);
  const SmtpMessage* message = Object(record)->message;
  return message != nullptr ? StoredText(message->Charset()) : EmptyText();
}

int32_t FRAME_CALL ExprCustomHeader(frame::ObjectRecord* record, int32_t handle) {
  int32_t index = ExpressionParams(record, handle).Integer();
  frame::SetStringResult(record);
  const SmtpMessage* message = Object(record)->message;
  // Custom headers are numbered from 0 like recipients: with one header only index 0 passes, and
  // index 1 or -1 gives the empty text.
  if (message == nullptr || index < 0 || index >= message->CustomHeaderCount()) {
    return EmptyText();
  }
  return StoredText(message->CustomHeader(index));
}

int32_t FRAME_CALL ExprNCustomHeaders(frame::ObjectRecord* record, int32_t) {
  const SmtpMessage* message = Object(record)->message;
  // A loop over the custom headers runs from 0 to this value minus 1, and not at all without a
  // message.
  return message != nullptr ? message->CustomHeaderCount() : 0;
}

int32_t FRAME_CALL ExprFrom(frame::ObjectRecord* record, int32_t) {
  frame::SetStringResult(record);
  EmailObject* object = Object(record);
  if (object->message == nullptr) return EmptyText();
  // The sender is formatted on each call, so unlike the subject below it needs the object to hold
  // the built text.
  return BuiltText(object, object->message->from().Format());
}

int32_t FRAME_CALL ExprSubject(frame::ObjectRecord* record, int32_t) {
  frame::SetStringResult(record);
  const SmtpMessage* message = Object(record)->message;
  // Reads the message being composed, on the host's thread that owns it, so no lock is involved.
  return message != nullptr ? StoredText(message->subject()) : EmptyText();
}

int32_t FRAME_CALL ExprXMailer(frame::ObjectRecord* record, int32_t) {
  frame::SetStringResult(record);
  const SmtpMessage* message = Object(record)->message;
  return message != nullptr ? StoredText(message->xMailer()) : EmptyText();
}

}  // namespace email
