// The email object's expressions over the mailbox (talking to the server),
// the received mails by number, their headers fetched from the server, and
// the mail loaded from a file.
#include <mutex>
#include <string>

#include "email/email_object.h"
#include "email/mail_list.h"
#include "email/pop3/mail_content.h"
#include "email/mailbox_session.h"
#include "email/routine_support.h"
#include "email/routines.h"

namespace email {
namespace {

using ContentText = std::string (*)(const MailContent& mail);

// The pointer is tested because building a std::string from null is undefined; a mail without text
// reads as empty.
std::string WholeText(const MailContent& mail) { return mail.text() ? mail.text() : ""; }
std::string HeaderBlock(const MailContent& mail) { return mail.HeaderBlock(); }
std::string RawBody(const MailContent& mail) { return mail.Body(); }
std::string Subject(const MailContent& mail) { return mail.Subject(); }
std::string From(const MailContent& mail) { return mail.From(); }
std::string Date(const MailContent& mail) { return mail.Date(); }
std::string To(const MailContent& mail) { return mail.To(); }
std::string Cc(const MailContent& mail) { return mail.Cc(); }
std::string ReplyTo(const MailContent& mail) { return mail.ReplyTo(); }
// BodyText is asked for 1 here and for 0 in HtmlBody. A mail that has only the other form gives
// the empty text; neither reader falls back to the other.
std::string PlainBody(const MailContent& mail) {
  return mail.hasPlain() ? mail.BodyText(1) : std::string();
}
std::string HtmlBody(const MailContent& mail) {
  return mail.hasHtml() ? mail.BodyText(0) : std::string();
}

// A text of retrieved entry `number`, or the empty text.
template <typename Reader>
int32_t MailText(frame::ObjectRecord* record, int32_t number, Reader read) {
  EmailObject* object = Object(record);
  // A number that names no entry yields a null pointer, which must be caught before the entry's
  // lock is used.
  MailList::EntryPtr entry = object->mails->Get(number);
  if (!entry) return EmptyText();
  std::string text;
  {
    // A worker may be changing the entry, so the retrieved flag and the text are read under one
    // hold of its lock; with two holds the content could change between the test and the read. The
    // text is a string of its own, so the lock can be released before BuiltText runs.
    std::lock_guard<std::mutex> hold(entry->lock);
    if (!entry->mail.retrieved()) return EmptyText();
    text = read(static_cast<const MailContent&>(entry->mail));
  }
  return BuiltText(object, std::move(text));
}

// Common path of the expressions whose only parameter is the mail number. The result is marked as
// a string before the lookup, so the empty-text exits of MailText are string results too.
int32_t MailExpression(frame::ObjectRecord* record, int32_t handle, ContentText read) {
  int32_t number = ExpressionParams(record, handle).Integer();
  frame::SetStringResult(record);
  return MailText(record, number, read);
}

// A text of entry `number`'s header as fetched with TOP n 0, made on first
// use; the empty text when the number is invalid or the fetch fails.
template <typename Reader>
int32_t ServerHeaderText(frame::ObjectRecord* record, int32_t number, Reader read) {
  // On the first use for mail 3 no header is stored: the lock is dropped, RetrieveHeader(3) fills
  // a local object, and the lock is taken again to store it. A later expression on mail 3 finds
  // the header at the first test and asks the server nothing.
  EmailObject* object = Object(record);
  MailList::EntryPtr entry = object->mails->Get(number);
  if (!entry) return EmptyText();
  {
    std::lock_guard<std::mutex> hold(entry->lock);
    if (const MailContent* header = entry->mail.serverHeader()) {
      return BuiltText(object, read(*header));
    }
  }
  // The fetch runs without the entry's lock: it may wait for the session.
  MailContent fetched;
  // On failure nothing is stored here, so the next expression on this mail tries the server again.
  if (!object->pop3->RetrieveHeader(number, &fetched)) return EmptyText();
  std::lock_guard<std::mutex> hold(entry->lock);
  // Looked up a second time because another thread may have stored a header while the lock was
  // free. The stored one wins and the fetched copy is dropped, so a header that others may already
  // have read is not replaced.
  MailContent* header = entry->mail.serverHeader();
  if (header == nullptr) {
    header = entry->mail.MakeServerHeader();
    *header = std::move(fetched);
  }
  // The lock is still held here, because the reader works on the header shared through the entry.
  return BuiltText(object, read(*header));
}

// Counterpart of MailExpression for the fetched header. Whether the mail itself has been retrieved
// is not tested, so it answers for mails still on the server.
int32_t ServerExpression(frame::ObjectRecord* record, int32_t handle, ContentText read) {
  int32_t number = ExpressionParams(record, handle).Integer();
  frame::SetStringResult(record);
  return ServerHeaderText(record, number, read);
}

// A text of the disk mail, or the empty text without one.
int32_t DiskExpression(frame::ObjectRecord* record, ContentText read) {
  // No lock is needed for the disk mail, which belongs to the host's thread alone.
  frame::SetStringResult(record);
  EmailObject* object = Object(record);
  if (object->diskMail == nullptr) return EmptyText();
  return BuiltText(object, read(*object->diskMail));
}

}  // namespace

// ---- Mailbox queries: only with a ready session, on the host's thread ----

int32_t FRAME_CALL ExprPopNMails(frame::ObjectRecord* record, int32_t) {
  EmailObject* object = Object(record);
  int32_t count = 0;
  int32_t total = 0;
  // The short-circuit keeps Stat from running without a ready session. After a failure the count
  // is reset, so whatever Stat left in it is not returned; 0 therefore means no session, a failed
  // query or an empty mailbox.
  if (object->pop3->ready() && !object->pop3->Stat(&count, &total)) count = 0;
  return count;
}

int32_t FRAME_CALL ExprPopTotalSize(frame::ObjectRecord* record, int32_t) {
  EmailObject* object = Object(record);
  int32_t count = 0;
  int32_t total = 0;
  // Stat delivers both figures at once and this expression keeps only the size. Nothing is cached
  // here, so reading count and size takes two queries.
  if (object->pop3->ready() && !object->pop3->Stat(&count, &total)) total = 0;
  return total;
}

int32_t FRAME_CALL ExprPopMsgSize(frame::ObjectRecord* record, int32_t handle) {
  int32_t number = ExpressionParams(record, handle).Integer();
  EmailObject* object = Object(record);
  // The number is looked up in the local list first, so a mail that is not listed costs no server
  // command. The entry is not kept, as only its existence matters.
  if (!object->pop3->ready() || !object->mails->Get(number)) return 0;
  int32_t size = 0;
  if (!object->pop3->MessageSize(number, &size)) return 0;
  return size;
}

int32_t FRAME_CALL ExprPopMsgId(frame::ObjectRecord* record, int32_t handle) {
  int32_t number = ExpressionParams(record, handle).Integer();
  frame::SetStringResult(record);
  EmailObject* object = Object(record);
  // The same two tests as for the size, but the result is already marked as a string, so failures
  // must return EmptyText and not a plain 0.
  if (!object->pop3->ready() || !object->mails->Get(number)) return EmptyText();
  std::string id;
  if (!object->pop3->MessageId(number, &id)) return EmptyText();
  return BuiltText(object, std::move(id));
}

// ---- Received mail by number: only for a retrieved entry ----

int32_t FRAME_CALL ExprPopMsgText(frame::ObjectRecord* r, int32_t h) {
  // From here on the wrappers only choose a reader; number lookup, locking and the empty-text
  // cases are handled in MailExpression.
  return MailExpression(r, h, WholeText);
}
int32_t FRAME_CALL ExprPopHeader(frame::ObjectRecord* r, int32_t h) {
  return MailExpression(r, h, HeaderBlock);
}
int32_t FRAME_CALL ExprPopRawBody(frame::ObjectRecord* r, int32_t h) {
  return MailExpression(r, h, RawBody);
}
int32_t FRAME_CALL ExprPopSubject(frame::ObjectRecord* r, int32_t h) {
  return MailExpression(r, h, Subject);
}
int32_t FRAME_CALL ExprPopFrom(frame::ObjectRecord* r, int32_t h) {
  return MailExpression(r, h, From);
}
int32_t FRAME_CALL ExprPopDate(frame::ObjectRecord* r, int32_t h) {
  return MailExpression(r, h, Date);
}
int32_t FRAME_CALL ExprPopTo(frame::ObjectRecord* r, int32_t h) { return MailExpression(r, h, To); }
int32_t FRAME_CALL ExprPopCc(frame::ObjectRecord* r, int32_t h) { return MailExpression(r, h, Cc); }
int32_t FRAME_CALL ExprPopReplyTo(frame::ObjectRecord* r, int32_t h) {
  return MailExpression(r, h, ReplyTo);
}
int32_t FRAME_CALL ExprPopPlainBody(frame::ObjectRecord* r, int32_t h) {
  return MailExpression(r, h, PlainBody);
}
int32_t FRAME_CALL ExprPopHtmlBody(frame::ObjectRecord* r, int32_t h) {
  return MailExpression(r, h, HtmlBody);
}

// The result is a number, so no string mark is set. 0 stands for an unknown number, a mail not
// retrieved yet and a mail without attachments.
int32_t FRAME_CALL ExprPopNAttachments(frame::ObjectRecord* record, int32_t handle) {
  int32_t number = ExpressionParams(record, handle).Integer();
  MailList::EntryPtr entry = Object(record)->mails->Get(number);
  if (!entry) return 0;
  std::lock_guard<std::mutex> hold(entry->lock);
  return entry->mail.retrieved() ? entry->mail.AttachmentCount() : 0;
}

int32_t FRAME_CALL ExprPopHeaderItem(frame::ObjectRecord* record, int32_t handle) {
  // One reader object hands out the parameters in turn, so the order number, name, index is part
  // of the expression's contract; swapping two calls would read the wrong values.
  ExpressionParams params(record, handle);
  int32_t number = params.Integer();
  std::string name = params.Text();
  int32_t index = params.Integer();
  frame::SetStringResult(record);
  // The lambda borrows name and index by reference, which works because MailText calls it before
  // returning and does not keep it.
  return MailText(record, number,
                  [&](const MailContent& mail) { return mail.HeaderItem(name.c_str(), index); });
}

int32_t FRAME_CALL ExprPopAttachmentName(frame::ObjectRecord* record, int32_t handle) {
  ExpressionParams params(record, handle);
  int32_t number = params.Integer();
  int32_t attachment = params.Integer();
  frame::SetStringResult(record);
  return MailText(record, number, [&](const MailContent& mail) {
    // Attachments are numbered from 1: with two of them, 1 and 2 pass while 0 and 3 give the empty
    // text. The test sits inside the reader so that count and name are taken under the same lock.
    if (attachment < 1 || attachment > mail.AttachmentCount()) return std::string();
    return mail.AttachmentName(attachment);
  });
}

// ---- Server header by number: fetched with TOP n 0 on first use ----

int32_t FRAME_CALL ExprPopSubjectSvr(frame::ObjectRecord* r, int32_t h) {
  // The readers used for retrieved mails serve here too, since the fetched header is also a
  // MailContent; only the source of the content differs.
  return ServerExpression(r, h, Subject);
}
int32_t FRAME_CALL ExprPopFromSvr(frame::ObjectRecord* r, int32_t h) {
  return ServerExpression(r, h, From);
}
int32_t FRAME_CALL ExprPopDateSvr(frame::ObjectRecord* r, int32_t h) {
  return ServerExpression(r, h, Date);
}
int32_t FRAME_CALL ExprPopToSvr(frame::ObjectRecord* r, int32_t h) {
  return ServerExpression(r, h, To);
}
int32_t FRAME_CALL ExprPopCcSvr(frame::ObjectRecord* r, int32_t h) {
  return ServerExpression(r, h, Cc);
}
int32_t FRAME_CALL ExprPopReplyToSvr(frame::ObjectRecord* r, int32_t h) {
  return ServerExpression(r, h, ReplyTo);
}

int32_t FRAME_CALL ExprPopHeaderItemSvr(frame::ObjectRecord* record, int32_t handle) {
  ExpressionParams params(record, handle);
  int32_t number = params.Integer();
  std::string name = params.Text();
  int32_t index = params.Integer();
  frame::SetStringResult(record);
  // This reader runs on a stored or a newly fetched header, in both cases under the entry's lock,
  // so it must not take that lock itself.
  return ServerHeaderText(record, number, [&](const MailContent& mail) {
    return mail.HeaderItem(name.c_str(), index);
  });
}

// ---- The disk mail ----

int32_t FRAME_CALL ExprDskSubject(frame::ObjectRecord* r, int32_t) {
  // The handle is unused because there is at most one disk mail and so no number to pass.
  return DiskExpression(r, Subject);
}
int32_t FRAME_CALL ExprDskFrom(frame::ObjectRecord* r, int32_t) { return DiskExpression(r, From); }
int32_t FRAME_CALL ExprDskDate(frame::ObjectRecord* r, int32_t) { return DiskExpression(r, Date); }
int32_t FRAME_CALL ExprDskTo(frame::ObjectRecord* r, int32_t) { return DiskExpression(r, To); }
int32_t FRAME_CALL ExprDskCc(frame::ObjectRecord* r, int32_t) { return DiskExpression(r, Cc); }
int32_t FRAME_CALL ExprDskReplyTo(frame::ObjectRecord* r, int32_t) {
  return DiskExpression(r, ReplyTo);
}
int32_t FRAME_CALL ExprDskMsgText(frame::ObjectRecord* r, int32_t) {
  return DiskExpression(r, WholeText);
}
int32_t FRAME_CALL ExprDskHeader(frame::ObjectRecord* r, int32_t) {
  return DiskExpression(r, HeaderBlock);
}
int32_t FRAME_CALL ExprDskRawBody(frame::ObjectRecord* r, int32_t) {
  return DiskExpression(r, RawBody);
}
int32_t FRAME_CALL ExprDskPlainBody(frame::ObjectRecord* r, int32_t) {
  return DiskExpression(r, PlainBody);
}
int32_t FRAME_CALL ExprDskHtmlBody(frame::ObjectRecord* r, int32_t) {
  return DiskExpression(r, HtmlBody);
}

// 0 is returned both when no file is loaded and when the loaded mail has no attachments.
int32_t FRAME_CALL ExprDskNAttachments(frame::ObjectRecord* record, int32_t) {
  const MailContent* disk = Object(record)->diskMail;
  return disk != nullptr ? disk->AttachmentCount() : 0;
}

int32_t FRAME_CALL ExprDskHeaderItem(frame::ObjectRecord* record, int32_t handle) {
  ExpressionParams params(record, handle);
  // With no mail number to read, the header name is the first parameter here, not the second as in
  // ExprPopHeaderItem.
  std::string name = params.Text();
  int32_t index = params.Integer();
  frame::SetStringResult(record);
  EmailObject* object = Object(record);
  if (object->diskMail == nullptr) return EmptyText();
  return BuiltText(object, object->diskMail->HeaderItem(name.c_str(), index));
}

int32_t FRAME_CALL ExprDskAttachmentName(frame::ObjectRecord* record, int32_t handle) {
  int32_t attachment = ExpressionParams(record, handle).Integer();
  frame::SetStringResult(record);
  EmailObject* object = Object(record);
  const MailContent* disk = object->diskMail;
  // The null test must stay first, as the count is read through the same pointer. The valid range
  // is 1 to the count, as for received mails.
  if (disk == nullptr || attachment < 1 || attachment > disk->AttachmentCount()) {
    return EmptyText();
  }
  return BuiltText(object, disk->AttachmentName(attachment));
}

}  // namespace email
