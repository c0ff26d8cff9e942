// A message source over bytes in memory, delivered in blocks.
//
// Thread safety: one thread at a time. The bytes are not owned and must
// outlive the stream.
#ifndef EMAIL_MIME_MEMORY_STREAM_H_
#define EMAIL_MIME_MEMORY_STREAM_H_

#include <cstddef>

namespace email {

class MemoryStream {
 public:
  // REQUIRES: start != nullptr when size > 0.
  MemoryStream(const void* start, size_t size)
      : start_(static_cast<const unsigned char*>(start)),
        size_(size),
        cursor_(start_),
        end_(start_ + size) {}

  // Copies itemSize * count bytes into `destination`, or all that is left
  // when fewer remain; returns the number of whole items copied (0 at the
  // end). REQUIRES: itemSize > 0.
  size_t Read(void* destination, size_t itemSize, size_t count);

  size_t size() const { return size_; }
  size_t remaining() const { return static_cast<size_t>(end_ - cursor_); }

 private:
  const unsigned char* start_;
  size_t size_;
  const unsigned char* cursor_;
  const unsigned char* end_;
};

}  // namespace email

#endif  // EMAIL_MIME_MEMORY_STREAM_H_
