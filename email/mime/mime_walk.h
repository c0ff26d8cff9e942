// The MIME decoder's structure walk (RFC 2045, RFC 2046).
//
// A walk reads a message's raw text once, front to back, through a
// PartReader, and decides for every part from its header alone what it is:
//   - message/rfc822: its body is walked as a whole message;
//   - any other message/*: skipped;
//   - multipart/*: its children are walked (default type message/rfc822 in
//     multipart/digest, every leaf an attachment in multipart/appledouble);
//   - a leaf: ignored top-level text (no boundary around it, text/*, no
//     transfer encoding, no file name), an attachment (in appledouble, not
//     text/*, or with a filename or name parameter), or inline text (plain
//     when exactly text/plain, HTML when exactly text/html).
// The three entry points classify parts identically, so attachment k of
// Scan is the part SaveAttachment(k) writes. Beyond kMaxNesting levels of
// multipart or message/rfc822, deeper parts are skipped whole.
//
// Thread safety: every walk owns all its state (header text, parameter
// lists, value buffers); walks may run on any threads at once.
#ifndef EMAIL_MIME_MIME_WALK_H_
#define EMAIL_MIME_MIME_WALK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "email/mime/part_header.h"
#include "email/mime/transfer_decoder.h"
#include "platform/platform.h"

namespace email {

class PartReader;
class ByteSink;

// Where the scan mode puts what it finds.
struct ScanTarget {
  // The attachments' saved names (UTF-8, SavedFileName) are appended.
  std::vector<std::string>* attachmentNames;
  int32_t* hasPlain;                          // set to 1, never cleared
  int32_t* hasHtml;                           // set to 1, never cleared
};

enum class MimeWalkMode { kScan, kExtractText, kSaveAttachment };

class MimeWalk {
 public:
  static constexpr int kMaxNesting = 64;

  // The three entry operations, each over `length` bytes of raw text.
  // REQUIRES: text != nullptr when length > 0.
  static void Scan(const char* text, size_t length, ScanTarget* target);
  // selector 1: the text/plain parts; 0: the text/html parts. Each part's
  // text is converted from its charset into `toCharset` (empty: the bytes
  // as they are); a part that names none, or us-ascii, is taken as UTF-8
  // when it is well-formed UTF-8 and kept as it is otherwise.
  static std::string ExtractText(const char* text, size_t length, int32_t selector,
                                 const std::string& toCharset = std::string());
  // Writes attachment k (1-based) to `path` (written in `charset`).
  static FileSave SaveAttachment(const char* text, size_t length, int32_t k, const char* path,
                                 platform::PathCharset charset = platform::PathCharset::kSystem);

 private:
  MimeWalk(MimeWalkMode mode, PartReader* reader) : mode_(mode), reader_(reader) {}

  // Walks one message or body part to its end.
  void Message(const char* defaultType, bool inAppleDouble);
  // Walks the children of a multipart part.
  void Multipart(const char* typeWord);
  // Classifies and handles one leaf part (header_ and contentType_).
  void Leaf(bool inAppleDouble);
  // Handles an attachment leaf; `displayName` is its filename or name.
  void Attachment(std::string* displayName, const char* typeWord, TransferEncoding encoding);

  MimeWalkMode mode_;
  PartReader* reader_;
  int nesting_ = 0;
  // The walk's own scratch, reused part after part: a part's header and
  // content type are needed only until its children are read.
  PartHeader header_;
  ContentType contentType_;
  ContentType disposition_;
  std::string filename_;
  std::string name_;
  // Scan mode.
  ScanTarget* scan_ = nullptr;
  // ExtractText mode.
  int32_t selector_ = 0;
  std::string* output_ = nullptr;
  std::string toCharset_;
  // SaveAttachment mode.
  int32_t countdown_ = 0;
  const char* path_ = nullptr;
  platform::PathCharset pathCharset_ = platform::PathCharset::kSystem;
  FileSave saved_ = FileSave::kNoSuchPart;
};

}  // namespace email

#endif  // EMAIL_MIME_MIME_WALK_H_
