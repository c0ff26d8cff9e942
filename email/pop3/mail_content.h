// One received or loaded message: its raw text, exactly as the POP3 session
// stored it or a file held it (header lines, a blank line, the body, lines
// ending in CR LF, or in LF alone as many programs save them), and the few
// facts the MIME scan finds in it.
//
// Everything else is computed from the raw text on demand: the header block,
// the body, any header field (matched without regard to letter case, only at
// the start of a line, unfolded and trimmed), the subject (RFC 2047 decoded),
// the decoded body texts and the attachment files. Nothing here fails: an
// absent field or an empty record gives empty texts.
//
// Attachments count from 1, header-field occurrences from 0.
//
// Thread safety: no lock of its own. One thread at a time may use a record;
// the MIME walks behind Scan, BodyText and SaveAttachment own all their
// scratch state, so walks over different records may run on different
// threads at once.
#ifndef EMAIL_POP3_MAIL_CONTENT_H_
#define EMAIL_POP3_MAIL_CONTENT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace email {

class MailContent {
 public:
  MailContent() = default;
  MailContent(MailContent&&) = default;
  MailContent& operator=(MailContent&&) = default;
  MailContent(const MailContent&) = delete;
  MailContent& operator=(const MailContent&) = delete;
  virtual ~MailContent() = default;

  // Releases the text, sets the length and both flags to 0 and empties the
  // attachment names (keeping their storage).
  void Clear();

  // Clear(), then takes a copy of `length` bytes as the raw text (REQUIRES:
  // data != nullptr when length > 0). The record then has a text, even an
  // empty one. Scan() is not run here.
  void SetText(const char* data, int32_t length);
  // Clear(), then takes `text` over without a copy.
  void SetText(std::string&& text);

  // The raw text, NUL-terminated, or nullptr when the record has none.
  const char* text() const { return hasText_ ? text_.c_str() : nullptr; }
  // Bytes of text() without the NUL; 0 when there is none.
  int32_t length() const { return static_cast<int32_t>(text_.size()); }
  bool hasText() const { return hasText_; }

  // Set by Scan() when the message has an inline text/html (text/plain) part.
  int32_t hasHtml() const { return hasHtml_; }
  int32_t hasPlain() const { return hasPlain_; }

  // The saved names (UTF-8, see SavedFileName) of the attachments Scan()
  // found, in message order.
  const std::vector<std::string>& attachmentNames() const { return attachmentNames_; }
  int32_t AttachmentCount() const { return static_cast<int32_t>(attachmentNames_.size()); }
  // Attachment k's name in the system code page (letters it cannot hold
  // become its best-fit letter or '?'). REQUIRES: 1 <= k <= AttachmentCount().
  std::string AttachmentName(int32_t k) const;

  // The raw text before the first blank line, without the line end before
  // it (the whole text when there is none), and the raw text after the blank
  // line (empty when there is none). Line ends are CR LF or LF alone; for a
  // CR LF text the blank line is its first CR LF CR LF.
  std::string HeaderBlock() const;
  std::string Body() const;

  // The value of occurrence `index` (0 or less: the first) of the field
  // `name`, unfolded (line ends removed, tabs made spaces) and trimmed;
  // empty when absent.
  std::string HeaderItem(const char* name, int32_t index) const;

  // The texts an application reads, in the system code page: the subject
  // and the display names of the address fields RFC 2047 decoded, each word
  // converted from its charset (see DecodeHeaderText).
  std::string Subject() const;
  std::string From() const;
  std::string Date() const;
  std::string To() const;
  std::string Cc() const;
  // Reply-To, else From, else Sender, else Return-Path (empty or not).
  std::string ReplyTo() const;

  // Runs the MIME walk in scan mode: appends the display name of every
  // attachment and sets the body flags (it only ever sets them).
  void Scan();
  // The decoded text of every inline part of one type, in message order:
  // `selector` 1 for text/plain, 0 for text/html, each part converted from
  // its charset into `toCharset` (by default the system code page; empty:
  // the bytes as decoded). May hold zero bytes.
  std::string BodyText(int32_t selector) const;
  std::string BodyText(int32_t selector, const std::string& toCharset) const;

  // How a save ended.
  enum class SaveResult {
    kSaved,
    kNoSuchPart,     // k names no attachment: nothing written
    kCannotCreate,   // the file could not be created (last error 3 or 5)
    kWriteFailed,    // writing or replacing failed; the old file stays
  };
  // Decodes attachment k (1-based) into a file, byte for byte. `path` (in
  // the system code page) names the file, or a folder (an existing one, or
  // a path ending in a separator), which receives the attachment under its
  // saved name; a path whose last part is the attachment's name as
  // AttachmentName(k) gives it gets the name's real letters. `*written`
  // (when given) receives the path of the file, in the system code page.
  SaveResult SaveAttachment(int32_t k, const char* path, std::string* written = nullptr) const;

 private:
  std::string text_;
  bool hasText_ = false;
  int32_t hasHtml_ = 0;
  int32_t hasPlain_ = 0;
  std::vector<std::string> attachmentNames_;
};

}  // namespace email

#endif  // EMAIL_POP3_MAIL_CONTENT_H_
