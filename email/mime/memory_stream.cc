/*
 * Hands out bytes by moving cursor_ towards end_; a short read also copies the broken last item:
 * with 10 bytes left, 3 items of 4 copy 10 bytes and return 2.
 */
#include "email/mime/memory_stream.h"

#include <cstring>

namespace email {

size_t MemoryStream::Read(void* destination, size_t itemSize, size_t count) {
  size_t left = remaining();
  size_t wanted = itemSize * count;
  if (wanted <= left) {
    if (wanted > 0) std::memcpy(destination, cursor_, wanted);
    cursor_ += wanted;
    return count;
  }
  if (left > 0) std::memcpy(destination, cursor_, left);
  cursor_ = end_;
  return left / itemSize;
}

}  // namespace email
