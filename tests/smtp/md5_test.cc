/*
 * Checks MD5 and HMAC-MD5 against published digests and checks how they behave at block edges.
 * Small helpers turn a digest into lower-case hex so that it can be compared with the reference
 * strings. Every MD5 computation runs Init, then one or more Updates, then Final, which writes the
 * digest and leaves the context zeroed.
 */
#include "email/smtp/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Writes the high half of each byte first, so 0xd4 gives "d4". The pointer must lead to
// kMd5DigestSize readable bytes.
std::string Hex(const uint8_t* digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < email::kMd5DigestSize; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

// The one-shot digest that the piecewise test uses as its reference. The text is passed by length,
// so zero bytes in it count.
std::string Md5Hex(const std::string& text) {
  email::Md5Context context;
  email::Md5Init(&context);
  email::Md5Update(&context, text.data(), text.size());
  uint8_t digest[email::kMd5DigestSize];
  email::Md5Final(digest, &context);
  return Hex(digest);
}

// Takes the message before the key, in the same order as HmacMd5. Both are strings, so swapping
// them would compile and only show up as a wrong digest.
std::string HmacHex(const std::string& message, const std::string& key) {
  uint8_t digest[email::kMd5DigestSize];
  email::HmacMd5(message.data(), message.size(), key.data(), key.size(), digest);
  return Hex(digest);
}

// The RFC 1321 test suite.
TEST(Md5Test, ReferenceSuite) {
  const struct {
    const char* text;
    const char* digest;
  } kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456"
       "7890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Md5Hex(c.text), c.digest) << '"' << c.text << '"';
}

// Lengths around the 56- and 64-byte padding limits, fed in pieces of every
// size (zero-length updates included), must give the one-shot digest.
TEST(Md5Test, PiecewiseUpdatesMatchOneShot) {
  // Padding needs one marker byte and eight length bytes: 55 bytes of text still fit into one
  // 64-byte block, 56 force a second. 119 and 120 repeat that edge one block later.
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 200u}) {
    std::string text;
    // Steps of 7 modulo 90 repeat only after 90 bytes, so blocks differ and a misplaced byte
    // changes the digest.
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('!' + (i * 7) % 90);
    const std::string whole = Md5Hex(text);
    // Pieces run from 1 to 65 bytes in steps of 8, from single bytes to just over one block.
    for (size_t piece = 1; piece <= 65; piece += 8) {
      email::Md5Context context;
      email::Md5Init(&context);
      for (size_t at = 0; at < length; at += piece) {
        // The last piece is cut to what is left of the text.
        email::Md5Update(&context, text.data() + at, std::min(piece, length - at));
        // A null pointer with length zero must be accepted and change nothing, even with a partly
        // filled block waiting.
        email::Md5Update(&context, nullptr, 0);
      }
      uint8_t digest[email::kMd5DigestSize];
      email::Md5Final(digest, &context);
      EXPECT_EQ(Hex(digest), whole) << "length " << length << " piece " << piece;
    }
  }
}

TEST(Md5Test, FinalWipesTheContext) {
  email::Md5Context context;
  email::Md5Init(&context);
  email::Md5Update(&context, "secret", 6);
  uint8_t digest[email::kMd5DigestSize];
  email::Md5Final(digest, &context);
  // Looks at the raw bytes of the whole context, so the state, the counters and the buffered text
  // must all be zero. The digest lies outside it and survives.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&context);
  for (size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

// RFC 2104 / RFC 2202 vectors, including keys longer than one block, and the
// worked CRAM-MD5 example of RFC 2195.
TEST(HmacMd5Test, ReferenceVectors) {
  // The key holds the bytes 0x01 to 0x19 in order.
  std::string key25;
  for (int i = 1; i <= 25; ++i) key25 += static_cast<char>(i);
  const struct {
    // The table lists the key first, while HmacHex takes it second.
    std::string key, message;
    const char* digest;
  } kCases[] = {
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {key25, std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e"},
      {"tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>",
       "b913a602c7eda7a495b4e6e7334d3890"},
      {"", "", "74e6f7298a9c2d168935f58c001bad88"},
  };
  for (const auto& c : kCases) EXPECT_EQ(HmacHex(c.message, c.key), c.digest) << c.message;
}

// A key of exactly 64 bytes is used as it is; one byte more is hashed first.
TEST(HmacMd5Test, KeyLongerThanABlockIsReplacedByItsDigest) {
  const std::string key65(65, 'k');
  email::Md5Context context;
  email::Md5Init(&context);
  email::Md5Update(&context, key65.data(), key65.size());
  uint8_t keyDigest[email::kMd5DigestSize];
  email::Md5Final(keyDigest, &context);
  // Built with an explicit size, because a digest may contain a zero byte.
  const std::string hashed(reinterpret_cast<const char*>(keyDigest), sizeof keyDigest);
  EXPECT_EQ(HmacHex("challenge", key65), HmacHex("challenge", hashed));
  // Here 64 bytes are used directly and 65 are hashed. Cutting the long key down to 64 bytes would
  // make the two results equal.
  EXPECT_NE(HmacHex("challenge", std::string(64, 'k')), HmacHex("challenge", std::string(65, 'k')));
}

}  // namespace
