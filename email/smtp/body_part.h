// One MIME entity of an outgoing message. The message's root part holds the
// body text (or the multipart preamble) and, for a multipart message, the
// child parts: text, HTML and attachments, one level deep.
//
// Stored texts have their line ends normalised to CR LF and are otherwise
// kept as given: dot transparency is the SMTP session's business on the
// wire, so nothing here doubles a leading '.'.
//
// The three render pieces of a part are HeaderText (children only),
// BodyText and FooterText (the root of a multipart message only). An
// attachment's file is read, and may fail, only when BodyText runs.
//
// Copying copies every field, the boundary included, and the children
// deeply; each copied child's parent is the new copy.
//
// Thread safety: none; one thread at a time.
#ifndef EMAIL_SMTP_BODY_PART_H_
#define EMAIL_SMTP_BODY_PART_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace email {

class BodyPart {
 public:
  // Base64 line length of attachments.
  static constexpr size_t kAttachmentLineLength = 76;

  // A text/plain, iso-8859-1 part with a fresh UUID boundary.
  BodyPart();
  BodyPart(const BodyPart& other);
  BodyPart& operator=(const BodyPart& other);
  ~BodyPart();

  // Stores `text` with every CR LF, lone CR and lone LF turned into CR LF,
  // and sets the content type to "text/plain".
  void SetText(const std::string& text);
  // As SetText, but keeps the content type (HTML parts).
  void ReplaceText(const std::string& text);
  // Makes this part an attachment of the file at `path`: fails (logging
  // "Failed to get the status for file %s, probably does not exist\n") for
  // an empty path, a missing file or a directory. The file is not read.
  bool SetAttachment(const std::string& path);

  // "\r\n--boundary\r\nContent-Type: ..." for a child part.
  // REQUIRES: parent() != nullptr.
  std::string HeaderText() const;
  // Appends the encoded body to `out`: an attachment's file in base64 lines
  // of 76 characters, each followed by CR LF (nothing for an empty file); any
  // other part (a text child, the multipart root's preamble) its text
  // quoted-printable. A file that cannot be opened logs "No bodypart body
  // text or filename specified!\n"; one whose size cannot be read logs and
  // gives an empty body. False (with `out` unchanged) when the file cannot be
  // opened or read. A plain message's root is sent as its text() instead.
  bool BodyText(std::string* out) const;
  // The same bytes as BodyText, handed to `take` piece by piece as they are
  // made: a text part in one piece, an attachment one read block (about
  // 1.2 MB of base64) at a time, so that a sender puts each piece on the
  // wire before the next is encoded and never holds the whole body. Stops
  // at the first false from `take`. False when the file cannot be opened or
  // read (what was handed over stays handed over) or `take` returned false.
  using PieceTaker = std::function<bool(const std::string& piece)>;
  bool StreamBody(const PieceTaker& take) const;
  // "\r\n--boundary--" for a part with children, else "".
  std::string FooterText() const;
  // An upper estimate of the bytes BodyText appends (for reserving).
  size_t BodyTextSizeHint() const;

  // Appends a copy of `child` (its parent becomes this part); returns it.
  BodyPart* AddChild(const BodyPart& child);
  void RemoveChildren();
  size_t ChildCount() const { return children_.size(); }
  const BodyPart& Child(size_t i) const { return *children_[i]; }
  BodyPart* MutableChild(size_t i) { return children_[i].get(); }
  const BodyPart* parent() const { return parent_; }

  bool isAttachment() const { return !filePath_.empty(); }
  const std::string& filePath() const { return filePath_; }
  const std::string& name() const { return name_; }
  const std::string& contentType() const { return contentType_; }
  void set_contentType(const std::string& type) { contentType_ = type; }
  const std::string& charset() const { return charset_; }
  void set_charset(const std::string& charset) { charset_ = charset; }
  const std::string& contentBase() const { return contentBase_; }
  void set_contentBase(const std::string& base) { contentBase_ = base; }
  const std::string& text() const { return text_; }
  const std::string& boundary() const { return boundary_; }
  // Tests fix the boundary to compare renderings byte for byte.
  void set_boundary(const std::string& boundary) { boundary_ = boundary; }

 private:
  // The file's base64 lines appended to `out`; with `take`, each block's
  // lines go to it as they are made and `out` is emptied after each.
  bool AppendFileBody(std::string* out, const PieceTaker* take) const;
  void CopyFrom(const BodyPart& other);

  std::string filePath_;
  std::string name_;
  std::string contentType_ = "text/plain";
  std::string charset_ = "iso-8859-1";
  std::string contentBase_;
  std::string text_;
  std::vector<std::unique_ptr<BodyPart>> children_;
  BodyPart* parent_ = nullptr;
  std::string boundary_;
};

}  // namespace email

#endif  // EMAIL_SMTP_BODY_PART_H_
