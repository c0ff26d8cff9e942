// The buffer one server reply is collected in (SMTP and POP3 alike).
//
// It has a nominal size S, as the caller asks for it: each receive takes at
// most S - held - 1 bytes (so that a NUL always fits after the text), and a
// receive that fills exactly the room it was given grows S by the growth
// step. The memory behind it grows geometrically and independently of S, so
// that collecting a reply of any length costs time in proportion to its
// length, and an absurd S (a size announced by a server) is not allocated
// before the data actually arrives. Memory is written (zero-filled) only as
// far as the room offered so far.
//
// The text held is always NUL-terminated. It may contain NUL bytes; Text()
// ends at the first of them.
//
// Thread safety: none; owned by one reader at a time.
#ifndef EMAIL_NET_REPLY_BUFFER_H_
#define EMAIL_NET_REPLY_BUFFER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace email {

class ReplyBuffer {
 public:
  // REQUIRES: nominalSize >= 2, growthStep >= 1.
  ReplyBuffer(size_t nominalSize, size_t growthStep);
  ReplyBuffer(const ReplyBuffer&) = delete;
  ReplyBuffer& operator=(const ReplyBuffer&) = delete;

  // Room for the next receive; *room is the number of bytes it may take.
  // nullptr when memory for it cannot be had.
  char* Room(int* room);
  // Records that `received` (> 0, at most the room offered) bytes were put
  // into the last Room().
  void Commit(int received);

  // True when at least the terminator's length is held and the held bytes
  // end with it. Looks only at the tail, so it costs the same at any length.
  bool EndsWith(std::string_view terminator) const;
  // Drops the last `count` bytes (never more than are held).
  void CutTail(size_t count);

  // True when the text begins with "+OK" in any letter case.
  bool BeginsWithOk() const;
  // True when the text begins with "+OK" exactly.
  bool BeginsWithOkExactly() const;

  const char* data() const { return data_.c_str(); }
  size_t size() const { return held_; }
  std::string_view View() const { return std::string_view(data_.data(), held_); }
  // The text as a C string would see it: up to the first NUL.
  std::string Text() const;
  // Hands the bytes held over without a copy; the reply is empty afterwards.
  std::string TakeAll();

  size_t nominalSize() const { return nominal_; }

 private:
  bool Reserve(size_t bytes);

  size_t nominal_;
  size_t step_;
  size_t held_ = 0;
  int room_ = 0;           // bytes offered by the last Room()
  bool fullRoom_ = false;  // ... and that was all of S - held - 1
  std::string data_;       // capacity: the memory allocated; size: the room offered
                           // so far; the text is held_ bytes
};

}  // namespace email

#endif  // EMAIL_NET_REPLY_BUFFER_H_
