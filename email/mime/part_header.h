// The header of one body part and the parsers of its fields (RFC 2045,
// RFC 2183, RFC 822 comments).
//
// ReadPartHeader reads the header lines of the current part into a text of
// its own, which starts with a LF so every field name follows a line break.
// It stops at the blank line (consumed), at the end of the part, or at the
// first line that is neither a field nor a continuation line; that line is
// pushed back and starts the body. Then it notes where the values of
// Content-Type, Content-Transfer-Encoding, Content-Disposition, Content-MD5
// and Subject begin (names without regard to letter case; a later field of
// the same name with a value wins). A value runs on to the end of the header
// text; each parser stops where its field ends.
//
// Thread safety: plain values; one thread at a time per object.
#ifndef EMAIL_MIME_PART_HEADER_H_
#define EMAIL_MIME_PART_HEADER_H_

#include <cstddef>
#include <string>
#include <vector>

namespace email {

class PartReader;

enum class TransferEncoding { kNone, kQuotedPrintable, kBase64 };

struct PartHeader {
  static constexpr size_t kNone = static_cast<size_t>(-1);

  std::string text;  // the header lines, after a leading LF
  size_t contentType = kNone;
  size_t disposition = kNone;
  size_t contentMd5 = kNone;
  size_t subject = kNone;
  TransferEncoding transferEncoding = TransferEncoding::kNone;

  // The value starting at `offset` (running to the end of the header text),
  // or nullptr for kNone.
  const char* At(size_t offset) const { return offset == kNone ? nullptr : text.c_str() + offset; }
};

// A parsed Content-Type value: the type word, white space and comments
// removed, and the parameter texts ("name=value", value possibly quoted).
struct ContentType {
  std::string copy;            // the value, condensed in place
  std::vector<size_t> params;  // offsets of NUL-terminated parameters
  bool hasParams = false;      // a ';' followed the type word

  const char* type() const { return copy.c_str(); }
  const char* param(size_t i) const { return copy.c_str() + params[i]; }
};

// Reads the current part's header. REQUIRES: reader != nullptr.
void ReadPartHeader(PartReader* reader, PartHeader* header);

// From `p`, skips white space (a LF only when a space or tab follows it) and
// comments (nested, with backslash escapes). Returns the first other
// character, or nullptr at the end of the field or of the text.
const char* SkipSpaceAndComments(const char* p);

// Parses the value at `value` (NUL-terminated) up to the end of its field.
void ParseContentType(const char* value, ContentType* out);

// The value of the first parameter called `name` (without regard to letter
// case): quoted values unquoted, backslash escapes resolved. False when
// there is no such parameter or its value is malformed.
bool GetParam(const ContentType& contentType, const char* name, std::string* value);

// The filename parameter of a Content-Disposition value. The search for
// parameters does not stop at the end of the field and may run into the
// following header lines. False when there is none.
bool GetDispositionFilename(const char* value, std::string* filename);

// RFC 2231: the value of the extended parameter `name*` or of its sections
// `name*0`, `name*1`, ... (each plain, or with '*' percent-escaped; the
// first escaped one starting with charset'language', both dropped from the
// value, no conversion; the charset goes to `*charset` when given, empty
// when none was named), joined in order up to the first missing section.
// False when there is none.
bool GetExtendedParam(const ContentType& contentType, const char* name, std::string* value,
                      std::string* charset = nullptr);

// The file name a part's header gives, as mail programs write it: the
// disposition's filename* (RFC 2231), else its filename, else the
// Content-Type's name* and name; RFC 2047 encoded words in filename and
// name are decoded. The name comes back in UTF-8, converted from the charset
// it names; one that names none is taken as UTF-8 when it is well-formed
// UTF-8, else in the part's charset, else in windows-1252. `disposition`
// may be null; `scratch` holds the parsed disposition. False when there is
// no file name of either kind.
bool GetPartFileName(const char* disposition, const ContentType& contentType,
                     ContentType* scratch, std::string* fileName);

// quoted-printable or base64 (without regard to letter case, followed by
// white space, a comment or the end); everything else is kNone.
TransferEncoding ParseTransferEncoding(const char* value);

}  // namespace email

#endif  // EMAIL_MIME_PART_HEADER_H_
