// The base64 alphabet (RFC 2045) of the whole plug-in, and a reusable
// base64 encoder and decoder. The MIME transfer decoder reads its values
// from Base64Values(); the composer and the login exchanges use the coder.
//
// The coder keeps two zero-filled byte buffers between calls, a plain side
// and an encoded side; both are always followed by zero bytes, so either can
// be read as NUL-terminated text. A buffer only grows, to the next multiple
// of 4096 above the size needed, so coding many inputs of similar size
// allocates once.
//
//   Encode: plain side = a copy of the input, encoded side = the base64 text
//           (4 characters per 3 bytes, the last group padded with '=', no
//           line breaks).
//   Decode: encoded side = the input less white space (bytes 7-13 and 32),
//           plain side = 3 bytes for each group of 4 characters, the final
//           incomplete group included (missing values count as 0); of the
//           last group only the bytes its characters complete are kept, the
//           others are zero. Pads and characters outside the alphabet are
//           not rejected; a padded or unpadded text reads, up to its first
//           zero byte, exactly as its RFC 2045 decoding.
//
// AppendEncodedLines is the block encoder of attachments: it appends the
// base64 text of a whole buffer cut into lines of a given length, each line
// (the last, shorter one included) followed by CR LF, with no copy in
// between.
//
// Thread safety: an object is used by one thread at a time; the static
// members may be called from any thread.
#ifndef EMAIL_BASE_BASE64_CODER_H_
#define EMAIL_BASE_BASE64_CODER_H_

#include <cstddef>
#include <string>

namespace email {

extern const char kBase64Alphabet[65];
// The value Base64Values() gives '='.
constexpr unsigned char kBase64Pad = 64;
// The value Base64Values() gives every byte outside the alphabet.
constexpr unsigned char kBase64Other = 255;
// 256 entries, one per byte: the alphabet's characters give 0-63, '='
// gives kBase64Pad, all others kBase64Other. Never null; any thread.
const unsigned char* Base64Values();

class Base64Coder {
 public:
  Base64Coder() = default;
  ~Base64Coder();
  Base64Coder(const Base64Coder& other);
  Base64Coder& operator=(const Base64Coder& other);

  // Encodes `n` bytes (REQUIRES: data != nullptr when n > 0), or a
  // NUL-terminated text without its terminator (nullptr encodes nothing).
  void Encode(const void* data, size_t n);
  void Encode(const char* text);
  // Decodes `n` bytes of base64 text, or a NUL-terminated text.
  void Decode(const void* data, size_t n);
  void Decode(const char* text);

  // The encoded side (never nullptr; "" before any call) and its length.
  const char* Encoded() const { return encoded_ ? encoded_ : ""; }
  size_t EncodedLength() const { return encodedLength_; }
  // The plain side (never nullptr), followed by zero bytes.
  const char* Decoded() const { return plain_ ? plain_ : ""; }
  // Bytes on the plain side. After Decode: 3 per group less the bytes that
  // come from pads ('=') or missing characters of the last group, i.e. the
  // RFC 2045 length of a well-formed text (binary data may hold zeros).
  size_t DecodedLength() const { return plainLength_; }

  // Appends the base64 text of `n` bytes to `out` in lines of `lineLength`
  // characters (REQUIRES: lineLength > 0 and a multiple of 4), each followed
  // by CR LF. Nothing is appended for n == 0.
  static void AppendEncodedLines(const unsigned char* data, size_t n, size_t lineLength,
                                 std::string* out);
  // The exact number of bytes AppendEncodedLines appends.
  static size_t EncodedLinesSize(size_t n, size_t lineLength);

 private:
  // Makes `*buffer` hold at least `size` bytes, all zero.
  static void Prepare(char** buffer, size_t* capacity, size_t size);

  char* plain_ = nullptr;
  size_t plainCapacity_ = 0;
  size_t plainLength_ = 0;
  char* encoded_ = nullptr;
  size_t encodedCapacity_ = 0;
  size_t encodedLength_ = 0;
};

}  // namespace email

#endif  // EMAIL_BASE_BASE64_CODER_H_
