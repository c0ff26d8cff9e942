// Base64Coder: the one alphabet of RFC 4648, as the logins and the message
// composer use it (flat texts, 76-character lines, decoding as RFC 2045
// reads a text).
#include "email/base/base64_coder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every byte value 0-255, `rounds` times over.
std::string AllBytes(int rounds) {
  std::string bytes;
  for (int r = 0; r < rounds; ++r) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

using email::Base64Coder;

struct Base64Case {
  std::string plain;
  std::string encoded;
};

TEST(Base64Coder, EncodesGroupsAndPadsTheLastOne) {
  // Plain bytes are built with an explicit length where they hold a zero. The bytes FF FE 00 split
  // into the six-bit values 63, 63, 56 and 0, which are "//4A".
  const std::vector<Base64Case> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
      {std::string("\x00", 1), "AA=="},
  };
  Base64Coder coder;
  for (const Base64Case& c : cases) {
    coder.Encode(c.plain.data(), c.plain.size());
    EXPECT_EQ(std::string(coder.Encoded(), coder.EncodedLength()), c.encoded) << c.encoded;
    EXPECT_EQ(coder.Encoded()[coder.EncodedLength()], '\0');
    // After Encode the decoded side must hold the plain bytes as well; they are compared by length
    // because they may contain zeros.
    EXPECT_EQ(std::string(coder.Decoded(), c.plain.size()), c.plain);
  }
}

TEST(Base64Coder, TextFormEncodesWithoutTheTerminator) {
  Base64Coder coder;
  coder.Encode("foob");
  EXPECT_STREQ(coder.Encoded(), "Zm9vYg==");
  // The coder still holds "foob" here, so a null text has to clear the earlier result, not just
  // leave it alone.
  coder.Encode(static_cast<const char*>(nullptr));
  EXPECT_STREQ(coder.Encoded(), "");
}

TEST(Base64Coder, ReusedBuffersLeaveNoOldBytesBehind) {
  Base64Coder coder;
  // 10000 bytes encode to 13336 characters. After the one-byte text that follows, a missing
  // terminator would let the old characters show through.
  std::string big(10000, 'x');
  coder.Encode(big.data(), big.size());
  coder.Encode("a");
  EXPECT_STREQ(coder.Encoded(), "YQ==");
  EXPECT_STREQ(coder.Decoded(), "a");
  // The same check for Decode: nine bytes first, then one.
  coder.Decode("Zm9vYmFyYmF6");
  coder.Decode("Zg==");
  EXPECT_STREQ(coder.Decoded(), "f");
  EXPECT_STREQ(coder.Encoded(), "Zg==");
}

struct DecodeCase {
  const char* name;
  std::string encoded;
  std::string plain;         // read as text, up to the first zero
  size_t length;             // DecodedLength
  std::string strippedSide;  // the encoded side after decoding
};

TEST(Base64Coder, DecodesAsRfc2045ReadsTheText) {
  std::string highBit = "Zm9v";
  // 'Z' (0x5A) becomes 0xDA. The decoder has to read it as the letter, yet keep the byte as given
  // on the encoded side.
  for (char& c : highBit) c = static_cast<char>(c | 0x80);
  // Unpadded ends give only whole bytes: "Zm9" carries 18 bits, enough for "fo", while the lone
  // "Z" in "Zm9vZ" carries 6 bits and adds nothing.
  const std::vector<DecodeCase> cases = {
      {"plain groups", "Zm9vYmFy", "foobar", 6, "Zm9vYmFy"},
      {"two pads", "Zg==", "f", 1, "Zg=="},
      {"one pad", "Zm8=", "fo", 2, "Zm8="},
      {"line breaks and blanks", "Zm9v\r\nYm\tFy \x0b\x0c\x07\x08", "foobar", 6, "Zm9vYmFy"},
      {"high bit set", highBit, "foo", 3, highBit},
      {"incomplete last group", "Zm9", "fo", 2, "Zm9"},
      {"one character left", "Zm9vZ", "foo", 3, "Zm9vZ"},
      {"empty", "", "", 0, ""},
  };
  Base64Coder coder;
  for (const DecodeCase& c : cases) {
    coder.Decode(c.encoded.data(), c.encoded.size());
    EXPECT_STREQ(coder.Decoded(), c.plain.c_str()) << c.name;
    EXPECT_EQ(coder.DecodedLength(), c.length) << c.name;
    EXPECT_EQ(std::string(coder.Encoded()), c.strippedSide) << c.name;
    EXPECT_EQ(coder.EncodedLength(), c.strippedSide.size()) << c.name;
  }
}

TEST(Base64Coder, TheLastGroupKeepsOnlyTheBytesItCompletes) {
  // The expected texts fill the last group up to three bytes with zeros. In "QR==" the R is
  // 010001: its upper two bits finish the 'A' and the lower four are dropped. In "QUJDR" the R
  // completes no byte, so its group is all zeros.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"QUI=", std::string("AB\0", 3)},  {"QQ==", std::string("A\0\0", 3)},
      {"QR==", std::string("A\0\0", 3)},  // stray low bits are dropped
      {"QUJ", std::string("AB\0", 3)},   {"QUJDR", std::string("ABC\0\0\0", 6)},
  };
  Base64Coder coder;
  for (const auto& c : cases) {
    coder.Decode(c.first.c_str());
    EXPECT_EQ(std::string(coder.Decoded(), c.second.size()), c.second) << c.first;
  }
}

TEST(Base64Coder, BinaryRoundTripsWithOrWithoutLineBreaks) {
  // As 256 leaves 1 when divided by 3, each round starts one place further in a group. Three
  // rounds put every byte value in all three places.
  const std::string bytes = AllBytes(3);
  Base64Coder coder;
  coder.Encode(bytes.data(), bytes.size());
  std::string flat(coder.Encoded(), coder.EncodedLength());
  std::string lines;
  Base64Coder::AppendEncodedLines(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), 76, &lines);
  for (const std::string& text : {flat, lines}) {
    Base64Coder decoder;
    decoder.Decode(text.data(), text.size());
    // Must stop the test on failure, because memcmp below reads bytes.size() bytes from the
    // decoder.
    ASSERT_EQ(decoder.DecodedLength(), bytes.size());
    EXPECT_EQ(std::memcmp(decoder.Decoded(), bytes.data(), bytes.size()), 0);
  }
}

TEST(Base64Coder, LinesAreTheFlatTextCutEvery76Characters) {
  const std::string bytes = AllBytes(2);
  // The sizes lie around full lines: 57 bytes fill exactly 76 characters, 58 need a second line,
  // 114 fill two lines and 115 start a third. Zero bytes give no line at all, and 512 is all of
  // the input.
  for (size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 113u, 114u, 115u, 171u, 512u}) {
    Base64Coder coder;
    coder.Encode(bytes.data(), n);
    std::string flat(coder.Encoded(), coder.EncodedLength());
    std::string expected;
    // The last line gets its line end too, even when short: one zero byte gives "AA==\r\n".
    for (size_t i = 0; i < flat.size(); i += 76) expected += flat.substr(i, 76) + "\r\n";
    // Text already in the output has to survive, since the lines are appended.
    std::string lines = "prefix";
    Base64Coder::AppendEncodedLines(reinterpret_cast<const unsigned char*>(bytes.data()), n, 76,
                                    &lines);
    EXPECT_EQ(lines, "prefix" + expected) << n;
    // The size counts the line ends: 58 bytes make 80 characters on two lines, 84 in all.
    EXPECT_EQ(Base64Coder::EncodedLinesSize(n, 76), expected.size()) << n;
  }
}

TEST(Base64Coder, CopiesAreIndependent) {
  Base64Coder a;
  a.Encode("foo");
  Base64Coder b(a);
  // Encoding into the source again would change b as well if the copy shared its buffer.
  a.Encode("bar");
  EXPECT_STREQ(b.Encoded(), "Zm9v");
  EXPECT_STREQ(a.Encoded(), "YmFy");
  // Assignment goes over an object that already holds a result, which has to be replaced on the
  // decoded side too.
  b = a;
  EXPECT_STREQ(b.Decoded(), "bar");
}

}  // namespace
