// Splits a fuzz input into the pieces a target needs: small numbers from
// the front, texts cut at NUL bytes, and the rest.
#ifndef TESTS_FUZZ_FUZZ_INPUT_H_
#define TESTS_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // One byte (0 when the input is used up).
  uint8_t Byte() {
    if (at_ >= size_) return 0;
    return data_[at_++];
  }
  // The text up to the next NUL (which is skipped), or up to the end.
  std::string Text() {
    const void* nul = at_ < size_ ? std::memchr(data_ + at_, 0, size_ - at_) : nullptr;
    size_t end = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data_) : size_;
    std::string text(reinterpret_cast<const char*>(data_ + at_), end - at_);
    at_ = nul ? end + 1 : size_;
    return text;
  }
  // Everything not used yet.
  std::string Rest() {
    std::string text(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
    at_ = size_;
    return text;
  }
  bool done() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz

#endif  // TESTS_FUZZ_FUZZ_INPUT_H_
