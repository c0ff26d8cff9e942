// The outgoing e-mail under composition: sender, reply address, To, Cc and
// Bcc lists, subject, X-Mailer, custom header lines, priority, plain and
// HTML body text and file attachments, rendered byte for byte as
//
//   BuildHeader()  "\r\n"  body
//
// where the body of a plain message is the root's stored text and that of a
// multipart one the quoted-printable preamble, each child's HeaderText and
// BodyText, then the closing boundary. SaveToMemory and SaveToFile write
// exactly that (the message as composed); the SMTP session puts the same
// bytes on the wire, dot-stuffed, followed by the end marker.
//
// Header values are written so that mail readers see what was put in:
// display names with bytes above 127 as encoded words beside their
// address, ASCII names with specials quoted, long encoded values as several
// encoded words of at most 75 characters, and any line that would pass 998
// characters folded (MailAddress::FormatForHeader, EncodeWords,
// FoldLongLines).
//
// Nothing given to the message can add an SMTP command or a header line:
// sender and reply-to texts holding CR, LF or NUL are refused (the old value
// stays, one log line), recipients likewise (the whole text adds nobody),
// CR and LF in the subject, X-Mailer, content base and attachment names
// become spaces, a charset holding them is refused, and a custom header
// holding CR or LF other than a fold (CR LF then space or tab) is refused.
//
// Copyable (deeply), so a background send can render a snapshot.
//
// Thread safety: none. Edits and renderings must not overlap; a rendering
// only reads the message (and the attached files).
#ifndef EMAIL_SMTP_SMTP_MESSAGE_H_
#define EMAIL_SMTP_SMTP_MESSAGE_H_

#include <string>
#include <vector>

#include "email/smtp/body_part.h"
#include "email/smtp/mail_address.h"
#include "email/smtp/stable_list.h"
#include "platform/platform.h"

namespace email {

// The host part of a Message-ID made from the local host name: only
// letters, digits, '-', '.' and '_' kept, dots trimmed from both ends,
// "localhost" for an empty result, and ".localdomain" added when no dot is
// left ("pc17" -> "pc17.localdomain").
std::string MessageIdDomain(const std::string& hostName);

class SmtpMessage {
 public:
  // Source of the Date header's local time; platform::GetLocalTime unless a
  // test fixes it.
  using Clock = platform::LocalTime (*)();

  static constexpr const char* kPreamble = "This is a multi-part message in MIME format\r\n";

  // Makes the message identifier (messageId) from a new UUID and the local
  // host name.
  SmtpMessage();

  // from / reply-to = the whole text as the address, no display name.
  // False (old value kept, one log line) when the text holds CR, LF or NUL.
  bool SetFrom(const std::string& text);
  bool SetReplyTo(const std::string& text);
  // CR and LF each become a space.
  void SetSubject(const std::string& text);
  void SetXMailer(const std::string& text);
  // The root's charset; existing children keep theirs. False (old value
  // kept, one log line) when it holds CR, LF or NUL.
  bool SetCharset(const std::string& charset);
  const std::string& Charset() const { return root_.charset(); }
  // Nonzero: multipart MIME; the value is stored as given (mime() gives it
  // back). Turning multipart on or off removes every child; turning it on
  // moves a non-empty body text into a "text/plain" child.
  void SetMime(int flag);
  int mime() const { return mime_; }

  // Appends a copy to the list of `kind`; its index, or -1 for a bad kind,
  // an empty address or one holding CR, LF or NUL.
  int AddRecipient(const MailAddress& address, int kind);
  // ParseRecipients, then AddRecipient for each record. False when the text
  // did not parse (nothing added; last error 13, one log line).
  bool AddRecipients(const std::string& text, int kind);
  // 0 for a bad kind.
  int RecipientCount(int kind) const;
  // An empty address for a bad kind or an index outside the list.
  const MailAddress& Recipient(int index, int kind) const;
  // False (nothing changed) for a bad kind or an index outside the list.
  bool RemoveRecipient(int index, int kind);
  // To, then Cc, then Bcc, in list order: the envelope recipients.
  std::vector<MailAddress> AllRecipients() const;

  // Appends one complete header line (without its CR LF). False, with one
  // log line, when it holds a CR or LF that is not part of a fold.
  bool AddCustomHeader(const std::string& line);
  int CustomHeaderCount() const { return static_cast<int>(customHeaders_.size()); }
  // "" for an index outside the list.
  const std::string& CustomHeader(int index) const;
  bool RemoveCustomHeader(int index);
  // "X-Priority: n" replaces the first custom header containing
  // "X-Priority:", else is appended.
  void SetPriority(int n);

  // Replaces the plain body text (the root's, or the "text/plain" child's).
  void AddText(const std::string& text);
  // Multipart only: replaces the HTML text, or adds a "text/html" child
  // with `contentBase` (CR and LF in it become spaces).
  void AddHtml(const std::string& html, const std::string& contentBase);
  // Attaches each existing file of a ',' / ';' separated list; the count.
  int AddAttachments(const std::string& paths);

  // The header block, every line ending in CR LF.
  std::string BuildHeader() const;
  // True when every attached file can be opened for reading now. Otherwise
  // false, with "The attached file %s cannot be read, so the message was
  // not %s\n" (the first such path, then `what`: "sent", "saved") in the
  // log and the thread's last error 2. A message is sent or saved whole or
  // not at all: the sends and saves ask this first.
  bool AttachmentsReadable(const char* what) const;
  // Writes the rendered message to `path`, replacing the file only when the
  // whole rendering was written (platform::WholeFileWriter). False, with the
  // file as it was, when an attached file cannot be read (logged, last
  // error 2), when the file cannot be created (nothing logged) or a write
  // failed, and when a part's body could not be produced after all (a file
  // gone in the middle of the rendering; logged).
  bool SaveToFile(const std::string& path) const;
  // Appends the rendered message to `*out` (what the background send puts
  // on the wire); false for a null `out`, false with nothing appended when
  // an attached file cannot be read ("... was not sent", last error 2), and
  // false when a part's body could not be produced after all (later parts
  // skipped, closing boundary written).
  bool SaveToMemory(std::string* out) const;

  const MailAddress& from() const { return from_; }
  const MailAddress& replyTo() const { return replyTo_; }
  const std::string& subject() const { return subject_; }
  const std::string& xMailer() const { return xMailer_; }
  // "<uuid@host>", made once with the message and kept by its copies, so a
  // message sent again, or saved, shows the identifier it was sent with. A
  // host name without a dot gets ".localdomain" added. The header line
  // "Message-ID:" after Date is left out when a custom header holds one.
  const std::string& messageId() const { return messageId_; }
  // Tests fix the identifier to compare renderings byte for byte.
  void set_messageId(const std::string& id) { messageId_ = id; }
  const BodyPart& root() const { return root_; }
  // Tests fix the boundary through the root.
  BodyPart* mutable_root() { return &root_; }
  void SetClock(Clock clock) { clock_ = clock; }

  // "%a, %d %b %Y %H:%M:%S +hhmm" in English, the zone from the bias.
  static std::string FormatDate(const platform::LocalTime& time);

 private:
  using Recipients = StableList<MailAddress>;
  Recipients* List(int kind);
  const Recipients* List(int kind) const;
  std::string JoinRecipients(const Recipients& list) const;
  void ResetPreamble();
  bool HasCustomMessageId() const;
  BodyPart* FindChild(const char* contentType);
  // Renders the whole message piece by piece into `sink`; false when a
  // part's body could not be produced.
  bool Render(class RenderSink* sink) const;

  MailAddress from_;
  std::string subject_;
  std::string xMailer_;
  MailAddress replyTo_;
  BodyPart root_;
  // Their texts are handed to the host where they are stored: elements
  // never move while others are added or removed.
  Recipients to_, cc_, bcc_;
  StableList<std::string> customHeaders_;
  int mime_ = 0;
  std::string messageId_;
  Clock clock_ = &platform::GetLocalTime;
};

}  // namespace email

#endif  // EMAIL_SMTP_SMTP_MESSAGE_H_
