// RFC 2047 decoding of header values (the subject of received mail).
//
// Every encoded word "=?charset?encoding?text?=" of the value is decoded
// (encoding Q or B, either case; the character set is ignored and the bytes
// are returned as they are, no conversion); the text around the words is
// kept, and white space between two adjacent encoded words is dropped. A
// value without a decodable encoded word is returned unchanged.
//
// Q: '_' is a space, "=XY" the byte with hexadecimal value XY (a non-digit
// counts as 127, the byte truncated to 8 bits), '=' LF a soft line break, a
// decoded CR is dropped, and an '=' cut off by the end of the text is kept
// literally. B: base64, the result read up to its first zero byte.
//
// Thread safety: may be called from any thread.
#ifndef EMAIL_MIME_ENCODED_WORD_H_
#define EMAIL_MIME_ENCODED_WORD_H_

#include <string>

namespace email {

std::string DecodeEncodedWord(const std::string& value);

}  // namespace email

#endif  // EMAIL_MIME_ENCODED_WORD_H_
