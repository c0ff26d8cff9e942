// The MD5 message digest (RFC 1321) and HMAC-MD5 (RFC 2104), used by the
// CRAM-MD5 login exchange.
//
// Md5Context follows the RFC 1321 reference layout: four state words, a
// 64-bit bit count held as two 32-bit words (low word first) and a 64-byte
// input buffer. Md5Update takes any count (0 included) in any number of
// calls; Md5Final writes the digest and then wipes the whole context.
//
// Thread safety: no shared state; each use needs its own context.
#ifndef EMAIL_SMTP_MD5_H_
#define EMAIL_SMTP_MD5_H_

#include <cstddef>
#include <cstdint>

namespace email {

struct Md5Context {
  uint32_t state[4];
  uint32_t count[2];  // bits processed, modulo 2^64, low word first
  uint8_t buffer[64];
};

constexpr size_t kMd5DigestSize = 16;

void Md5Init(Md5Context* context);
// REQUIRES: `context` initialised by Md5Init; `input` holds `length` bytes
// (may be null when length is 0).
void Md5Update(Md5Context* context, const void* input, size_t length);
// Writes the 16-byte digest to `digest`, then zeroes `context`.
void Md5Final(uint8_t digest[kMd5DigestSize], Md5Context* context);

// HMAC-MD5 with 64-byte blocks: a key longer than 64 bytes is first replaced
// by its MD5 digest; inner pad 0x36, outer pad 0x5c.
void HmacMd5(const void* message, size_t messageLength, const void* key, size_t keyLength,
             uint8_t digest[kMd5DigestSize]);

}  // namespace email

#endif  // EMAIL_SMTP_MD5_H_
