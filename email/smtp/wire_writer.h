// Sends the DATA content of one message: pieces are dot-stuffed on the way
// (WireStuffer) and gathered into large sends, so that a message of many
// small pieces costs few system calls and its last bytes never wait behind
// the peer's delayed acknowledgement. Finish adds the end-of-data marker.
//
// The end-of-data marker is "\r\n.\r\n", or ".\r\n" when the content
// already ends with CR LF (RFC 5321 4.1.1.4: the CR LF of the last line is
// part of the marker), so the server stores no extra empty line.
//
// Thread safety: none; used under the session's lock.
#ifndef EMAIL_SMTP_WIRE_WRITER_H_
#define EMAIL_SMTP_WIRE_WRITER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "email/net/client_socket.h"
#include "email/smtp/wire_stuffer.h"

namespace email {

// The marker that ends a DATA content of `length` bytes (possibly 0).
const char* EndOfDataMarker(const char* content, size_t length);

class WireWriter {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;

  // REQUIRES: `socket` outlives the writer.
  explicit WireWriter(ClientSocket* socket);

  // Stuffs and buffers `length` bytes, sending each time the buffer fills.
  // False when a send failed (the thread's last error tells why); the rest
  // of the piece is then dropped.
  bool Append(const char* data, size_t length);
  bool Append(const std::string& text) { return Append(text.data(), text.size()); }
  // Appends the end-of-data marker and sends everything held.
  bool Finish();

 private:
  bool Flush();

  ClientSocket* socket_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  WireStuffer stuffer_;
  char tail_[2] = {0, 0};  // the last two content bytes
  size_t contentLength_ = 0;
};

}  // namespace email

#endif  // EMAIL_SMTP_WIRE_WRITER_H_
