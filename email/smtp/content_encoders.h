// The small text transformations of outgoing mail: quoted-printable body
// encoding (RFC 2045, with this system's line breaking), dot transparency
// (RFC 5321 4.5.2), Q encoded words for header values (RFC 2047) and the
// upper-case hexadecimal digit.
//
// Thread safety: every function may be called from any thread.
#ifndef EMAIL_SMTP_CONTENT_ENCODERS_H_
#define EMAIL_SMTP_CONTENT_ENCODERS_H_

#include <cstddef>
#include <string>

namespace email {

// '0'-'9', 'A'-'F' for 0-15. REQUIRES: 0 <= v <= 15.
inline char HexDigit(int v) { return static_cast<char>(v < 10 ? v + 48 : v + 55); }

// Escapes every byte other than '!'..'<', '>'..'~', CR, LF, tab and space as
// "=XX", then cuts lines longer than 78 characters with soft breaks ("=\r\n")
// after the last white space found at or before the 78th character, or after
// a complete escape, else after 77 characters (never inside an escape).
// CR LF pairs pass through.
std::string QuotedPrintableEncode(const std::string& text);
void QuotedPrintableEncode(const char* data, size_t n, std::string* out);  // appends

// In place: every LF '.' becomes LF '.' '.' (a '.' at the very start of the
// text is left alone).
void DotStuff(std::string* text);

// Dot transparency on the wire, usable on a whole buffer or chunk by chunk:
// every line that begins with '.' gets one more '.', the first line of the
// stream included. Lines start after LF. The state carried between chunks
// is whether the next byte starts a line.
class DotStuffer {
 public:
  // Appends the stuffed form of `n` bytes to `*out`.
  void Append(const char* data, size_t n, std::string* out);
  void Append(const std::string& data, std::string* out) { Append(data.data(), data.size(), out); }
  bool atLineStart() const { return atLineStart_; }
  // Back to the start of a stream.
  void Reset() { atLineStart_ = true; }

 private:
  bool atLineStart_ = true;
};

// `value` unchanged when no byte is above 127, else one encoded word
// "=?charset?q?...?=": space as '_', '=', '?', '_' and bytes above 127 as
// "=XX", everything else copied. Never split or folded.
std::string EncodeHeaderValue(const std::string& value, const std::string& charset);

}  // namespace email

#endif  // EMAIL_SMTP_CONTENT_ENCODERS_H_
