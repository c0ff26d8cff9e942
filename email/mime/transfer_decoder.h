// Transfer decoding of a leaf part's content (RFC 2045) into a destination.
//
// Each decoder reads the rest of the current part from a PartReader, in
// runs, and writes the decoded bytes to a ByteSink in blocks:
//   - DecodeBase64Part: characters outside the alphabet are ignored, a
//     group cut short by the end of the part is dropped, everything after
//     the first pad is ignored; with dropCr a decoded CR is not written.
//   - DecodeQuotedPrintablePart: "=XY" is a byte (a non-digit counts as
//     127, truncated to 8 bits; a lone '=' at the end gives 0xFF), '='
//     before a line end is a soft line break, with dropCr a decoded CR (=0D)
//     is not written, everything else is copied (CR LF line ends included).
//   - CopyPart: copies every byte.
//
// Thread safety: plain functions; the reader and sink belong to the caller.
#ifndef EMAIL_MIME_TRANSFER_DECODER_H_
#define EMAIL_MIME_TRANSFER_DECODER_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "email/mime/part_header.h"
#include "platform/platform.h"

namespace email {

class PartReader;

// Where decoded bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Append(const unsigned char* bytes, size_t n) = 0;
  // How many bytes the decoders hand over at a time, at most.
  virtual size_t BlockSize() const { return 8192; }
};

// Appends to a text; zero bytes are kept.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string* out) : out_(out) {}
  void Append(const unsigned char* bytes, size_t n) override {
    out_->append(reinterpret_cast<const char*>(bytes), n);
  }

 private:
  std::string* out_;
};

// Writes to a file being written whole (not owned); a failed write makes
// the file's Commit fail.
class FileSink : public ByteSink {
 public:
  explicit FileSink(platform::WholeFileWriter* file) : file_(file) {}
  void Append(const unsigned char* bytes, size_t n) override { file_->Write(bytes, n); }
  size_t BlockSize() const override { return 32768; }  // fewer, larger writes

 private:
  platform::WholeFileWriter* file_;
};

void DecodeBase64Part(PartReader* reader, ByteSink* destination, bool dropCr);
void DecodeQuotedPrintablePart(PartReader* reader, ByteSink* destination, bool dropCr);
void CopyPart(PartReader* reader, ByteSink* destination);

// Appends the decoded part to `text`: base64 and quoted-printable with CR
// dropping.
void DecodePartToText(PartReader* reader, TransferEncoding encoding, std::string* text);

// How saving a part into a file ended.
enum class FileSave {
  kSaved,
  kNoSuchPart,    // nothing was saved: no part was chosen
  kCannotCreate,  // the file could not be created (last error set)
  kWriteFailed,   // a write or the final move failed; the old file stays
};

// Writes exactly the decoded bytes of the part to the file at `path`
// (`charset`: how the path is written), in binary, CRs included, replacing
// the file only when every byte was written (platform::WholeFileWriter).
// When the file cannot be created the part is skipped. `typeWord` is the
// part's content type.
FileSave SavePartToFile(PartReader* reader, const char* typeWord, TransferEncoding encoding,
                        const char* path,
                        platform::PathCharset charset = platform::PathCharset::kSystem);

}  // namespace email

#endif  // EMAIL_MIME_TRANSFER_DECODER_H_
