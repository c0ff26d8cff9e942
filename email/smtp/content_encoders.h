// The small text transformations of outgoing mail: quoted-printable body
// encoding (RFC 2045, with this system's line breaking), dot transparency
// (RFC 5321 4.5.2), Q encoded words for header values (RFC 2047), folding of
// over-long header lines (RFC 5322) and the upper-case hexadecimal digit.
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

// `value` unchanged when no byte is above 127, else Q encoded words
// (EncodeWords, unstructured text).
std::string EncodeHeaderValue(const std::string& value, const std::string& charset);

// `value` as Q encoded words "=?charset?q?...?=" of at most 75 characters
// each (RFC 2047 section 2), joined by a fold ("\r\n "). When the charset
// is utf-8 a multi-byte character is never split between two words. Space
// is written '_'; '=', '?', '_', control bytes (tab included) and bytes
// above 127 as "=XX"; in a `phrase` (a display name, RFC 2047 section 5)
// every byte other than a letter, a digit and ! * + - / as "=XX" too.
std::string EncodeWords(const std::string& value, const std::string& charset, bool phrase);

// `text` as an RFC 5322 quoted string: in double quotes, with '"' and '\\'
// escaped by a backslash.
std::string QuotedString(const std::string& text);

// Whether a byte above 127 is in `text`.
bool HoldsHighBytes(const std::string& text);

// RFC 5322 section 2.1.1: a header line (without its final CR LF, possibly
// already folded) with every physical line longer than 998 characters
// folded: before the last space or tab that leaves at most 998 characters,
// else (with `atCommas`, for address lists) after the last ',' in reach,
// with a space starting the new line, else at the first space or tab
// further on. Lines that fit are returned unchanged.
std::string FoldLongLines(const std::string& line, bool atCommas);

// The longest header line RFC 5322 allows, without its CR LF.
constexpr size_t kMaxHeaderLineLength = 998;

}  // namespace email

#endif  // EMAIL_SMTP_CONTENT_ENCODERS_H_
