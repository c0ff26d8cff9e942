#include "email/smtp/wire_stuffer.h"

#include <cstring>

namespace email {

size_t WireStuffer::StuffedLength(const char* data, size_t length, bool atLineStart) {
  size_t extra = (atLineStart && length > 0 && data[0] == '.') ? 1 : 0;
  const char* end = data + length;
  const char* p = data;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lf == nullptr || lf + 1 >= end) break;
    if (lf[1] == '.') ++extra;
    p = lf + 1;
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
    size_t take = left < room ? left : room;
    const char* start = data_ + position_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', take));
    if (lf != nullptr) take = static_cast<size_t>(lf - start) + 1;
    std::memcpy(out + written, start, take);
    written += take;
    position_ += take;
    atLineStart_ = lf != nullptr;
  }
  return written;
}

}  // namespace email
