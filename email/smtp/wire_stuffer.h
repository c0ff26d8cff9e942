// Dot transparency for the DATA content of an SMTP transaction (RFC 5321
// 4.5.2): every line of the content that begins with '.' goes out with one
// more '.', so that the server, which removes one leading dot from each
// line, stores exactly the bytes given. A line begins at the start of the
// content and after every LF.
//
// A WireStuffer reads one piece of content at a time (Reset) and writes its
// stuffed form into caller buffers of any size (Fill), so content can be
// sent in fixed-size chunks. Whether the next byte starts a line carries
// over from one piece to the next, so the pieces of a message stuff exactly
// as their concatenation would.
//
// Thread safety: none; one user at a time.
#ifndef EMAIL_SMTP_WIRE_STUFFER_H_
#define EMAIL_SMTP_WIRE_STUFFER_H_

#include <cstddef>

namespace email {

class WireStuffer {
 public:
  // Wire length of `data` when stuffed, starting at a line start when
  // `atLineStart` is true.
  static size_t StuffedLength(const char* data, size_t length, bool atLineStart);

  // Starts on a new piece; the line-start state is kept.
  // REQUIRES: `data` stays valid until the piece is used up.
  void Reset(const char* data, size_t length);
  // Writes up to `capacity` wire bytes to `out` and returns their count;
  // less than `capacity` only when the piece is used up.
  size_t Fill(char* out, size_t capacity);
  bool Done() const { return position_ == length_; }

  // True when the next content byte starts a line (initially true).
  bool atLineStart() const { return atLineStart_; }

 private:
  const char* data_ = nullptr;
  size_t length_ = 0;
  size_t position_ = 0;
  bool atLineStart_ = true;
};

}  // namespace email

#endif  // EMAIL_SMTP_WIRE_STUFFER_H_
