/*
 * Gathers the pieces of a message, dot-stuffed, in one 64 KiB buffer that is sent whenever it
 * fills. The last two content bytes are kept apart from that buffer, because it may already have
 * been sent when Finish has to choose the marker.
 */
#include "email/smtp/wire_writer.h"

#include <cstring>

namespace email {

const char* EndOfDataMarker(const char* content, size_t length) {
  if (length == 0) return ".\r\n";
  if (length >= 2 && content[length - 2] == '\r' && content[length - 1] == '\n') return ".\r\n";
  return "\r\n.\r\n";
}

// The buffer is not cleared first: only bytes written into it are sent.
WireWriter::WireWriter(ClientSocket* socket) : socket_(socket), buffer_(new char[kBufferSize]) {}

bool WireWriter::Append(const char* data, size_t length) {
  if (length == 0) return true;
  if (length >= 2) {
    tail_[0] = data[length - 2];
  } else {
    // A one-byte piece shifts the tail: after "a\r", the piece "\n" makes it "\r\n", so a CR LF
    // split across pieces still gets the short marker.
    tail_[0] = tail_[1];
  }
  tail_[1] = data[length - 1];
  contentLength_ += length;
  stuffer_.Reset(data, length);
  while (!stuffer_.Done()) {
    used_ += stuffer_.Fill(&buffer_[used_], kBufferSize - used_);
    if (used_ == kBufferSize && !Flush()) return false;
  }
  return true;
}

bool WireWriter::Finish() {
  const char* marker = EndOfDataMarker(tail_, contentLength_ < 2 ? contentLength_ : 2);
  size_t markerLength = std::strlen(marker);
  if (kBufferSize - used_ < markerLength && !Flush()) return false;
  std::memcpy(&buffer_[used_], marker, markerLength);
  used_ += markerLength;
  return Flush();
}

bool WireWriter::Flush() {
  bool ok = used_ == 0 || socket_->Send(buffer_.get(), static_cast<int>(used_));
  used_ = 0;
  return ok;
}

}  // namespace email
