#include "email/smtp/wire_stuffer.h"

#include <cstring>

namespace email {

namespace {

// The length of the run of `n` bytes (n >= 1) that ends before the first
// '.' following an LF; `n` when there is none. The run's first byte is
// never such a dot. Dots are far rarer than line ends (base64 has none), so
// it looks for dots.
size_t RunBeforeLineDot(const char* p, size_t n) {
  for (size_t i = 1; i < n;) {
    const void* found = std::memchr(p + i, '.', n - i);
    if (found == nullptr) break;
    size_t dot = static_cast<size_t>(static_cast<const char*>(found) - p);
    if (p[dot - 1] == '\n') return dot;
    i = dot + 1;
  }
  return n;
}

}  // namespace

size_t WireStuffer::StuffedLength(const char* data, size_t length, bool atLineStart) {
  if (length == 0) return 0;
  size_t extra = (atLineStart && data[0] == '.') ? 1 : 0;
  for (size_t at = 0;;) {
    at += RunBeforeLineDot(data + at, length - at);
    if (at == length) break;
    ++extra;
  }
  return length + extra;
}

void WireStuffer::Reset(const char* data, size_t length) {
  data_ = data;
  length_ = length;
  position_ = 0;
}

size_t WireStuffer::Fill(char* out, size_t capacity) {
  size_t written = 0;
  while (written < capacity && position_ < length_) {
    if (atLineStart_ && data_[position_] == '.') {
      out[written++] = '.';  // the extra dot; the original follows as content
      atLineStart_ = false;
      continue;
    }
    size_t room = capacity - written;
    size_t left = length_ - position_;
    const char* start = data_ + position_;
    size_t take = RunBeforeLineDot(start, left < room ? left : room);
    std::memcpy(out + written, start, take);
    written += take;
    position_ += take;
    atLineStart_ = start[take - 1] == '\n';
  }
  return written;
}

}  // namespace email
