// RFC 2047 decoding of header values.
//
// DecodeHeaderText decodes every encoded word "=?charset?encoding?text?="
// of a value (encoding Q or B, either case; a "*language" after the charset
// is ignored) and converts each run of words into the charset `toCharset`
// (empty: the decoded bytes are kept as they are). Words of an unknown
// charset keep their bytes; iso-8859-1 and us-ascii words are read as
// windows-1252, as mail readers do. White space between two adjacent
// encoded words is dropped; the text around the words is kept, and 8-bit
// text outside them that is well-formed UTF-8 (RFC 6532) is converted from
// UTF-8 too. For address fields (kAddresses) words inside "<...>" stay as
// they are, and a decoded display name holding one of , ; < > @ : " \ ( )
// [ ] is put in double quotes, so that the result still parses as the
// address list it was.
//
// Q: '_' is a space, "=XY" the byte with hexadecimal value XY (a non-digit
// counts as 127, the byte truncated to 8 bits), '=' LF a soft line break, a
// decoded CR is dropped, and an '=' cut off by the end of the text is kept
// literally. B: base64.
//
// DecodeEncodedWord is DecodeHeaderText without any conversion.
//
// Thread safety: may be called from any thread.
#ifndef EMAIL_MIME_ENCODED_WORD_H_
#define EMAIL_MIME_ENCODED_WORD_H_

#include <string>

namespace email {

enum class HeaderKind { kText, kAddresses };

std::string DecodeHeaderText(const std::string& value, const std::string& toCharset,
                             HeaderKind kind);

std::string DecodeEncodedWord(const std::string& value);

// `text` converted from `fromCharset` (read as DecodeHeaderText reads a
// word's charset) into `toCharset`; the bytes as they are when either is
// empty or unknown.
std::string ConvertFromCharset(const std::string& text, const std::string& fromCharset,
                               const std::string& toCharset);

// 8-bit `text` of no declared charset into `toCharset`: from UTF-8 when it
// is well-formed UTF-8, else from `fallbackCharset` (when not empty); plain
// ASCII and an empty `toCharset` keep the bytes.
std::string ConvertUndeclared(const std::string& text, const std::string& fallbackCharset,
                              const std::string& toCharset);

}  // namespace email

#endif  // EMAIL_MIME_ENCODED_WORD_H_
