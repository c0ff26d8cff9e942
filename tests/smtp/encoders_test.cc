/*
 * Pins the exact output of the base64 coder, the quoted-printable and header word encoders, the
 * dot stuffing and the folding of long header lines. Most tests walk a local table of inputs and
 * expected strings and print the case's name or input on failure. Where the result depends on
 * length or on how the input is cut, a test sweeps many sizes or cuts and compares them with a
 * simpler computation or with a limit. The coder and the stuffer keep state between calls, so some
 * tests reuse one object on purpose and others build a fresh one for each case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "email/base/base64_coder.h"
#include "email/smtp/content_encoders.h"
#include "tests/smtp/compose_test_util.h"

namespace {

using email::Base64Coder;

struct Base64Case {
  std::string plain;
  std::string encoded;
};

// One coder serves all cases, so each Encode must fully replace the result before it. The bytes ff
// fe 00 split into the six-bit values 63, 63, 56 and 0, which gives "//4A".
TEST(Base64Coder, EncodesGroupsAndPadsTheLastOne) {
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
    // The terminator lies just past the counted length, so even the empty case needs a readable
    // buffer here.
    EXPECT_EQ(coder.Encoded()[coder.EncodedLength()], '\0');
    // Encode also fills the decoded side. It is read by length because some plain values hold zero
    // bytes.
    EXPECT_EQ(std::string(coder.Decoded(), c.plain.size()), c.plain);
  }
}

// The one-argument form stops at the terminator. If the zero were encoded too, "foob" would end in
// "YgA=" instead of "Yg==".
TEST(Base64Coder, TextFormEncodesWithoutTheTerminator) {
  Base64Coder coder;
  coder.Encode("foob");
  EXPECT_STREQ(coder.Encoded(), "Zm9vYg==");
  // A null pointer counts as empty text, and the result of the previous call must be gone.
  coder.Encode(static_cast<const char*>(nullptr));
  EXPECT_STREQ(coder.Encoded(), "");
}

// A long result is followed by a short one in both directions. The string comparisons would run on
// into old characters if the terminator were not written anew each time.
TEST(Base64Coder, ReusedBuffersLeaveNoOldBytesBehind) {
  Base64Coder coder;
  std::string big(10000, 'x');
  coder.Encode(big.data(), big.size());
  coder.Encode("a");
  EXPECT_STREQ(coder.Encoded(), "YQ==");
  EXPECT_STREQ(coder.Decoded(), "a");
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

// Characters outside the base64 alphabet are skipped and also removed from the encoded side. The
// top bit is ignored for decoding but stays in the stored text. A last group of three characters
// gives two bytes, while a single leftover character has only six bits and gives none.
TEST(Base64Coder, DecodesAsRfc2045ReadsTheText) {
  std::string highBit = "Zm9v";
  for (char& c : highBit) c = static_cast<char>(c | 0x80);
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
    // This reads up to the terminator and the next check uses the count, so the two must agree on
    // the stripped text.
    EXPECT_EQ(std::string(coder.Encoded()), c.strippedSide) << c.name;
    EXPECT_EQ(coder.EncodedLength(), c.strippedSide.size()) << c.name;
  }
}

// Decoded output is laid out in whole groups of three bytes, with zeros for those the input does
// not complete. "QR==" carries the bits 010000 010001: the first eight make 'A' and the remaining
// 0001 must not leak into the second byte.
TEST(Base64Coder, TheLastGroupKeepsOnlyTheBytesItCompletes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"QUI=", std::string("AB\0", 3)},  {"QQ==", std::string("A\0\0", 3)},
      {"QR==", std::string("A\0\0", 3)},  // stray low bits are dropped
      {"QUJ", std::string("AB\0", 3)},   {"QUJDR", std::string("ABC\0\0\0", 6)},
  };
  Base64Coder coder;
  for (const auto& c : cases) {
    coder.Decode(c.first.c_str());
    // Reads past DecodedLength on purpose, up to the end of the last group, so the buffer must
    // cover that group.
    EXPECT_EQ(std::string(coder.Decoded(), c.second.size()), c.second) << c.first;
  }
}

TEST(Base64Coder, BinaryRoundTripsWithOrWithoutLineBreaks) {
  const std::string bytes = compose_test::AllBytes(3);
  Base64Coder coder;
  coder.Encode(bytes.data(), bytes.size());
  std::string flat(coder.Encoded(), coder.EncodedLength());
  std::string lines;
  Base64Coder::AppendEncodedLines(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), 76, &lines);
  // The same bytes must come back from the flat text and from the text with line breaks, which the
  // decoder has to skip.
  for (const std::string& text : {flat, lines}) {
    Base64Coder decoder;
    decoder.Decode(text.data(), text.size());
    // Must stop the test on a mismatch, because the comparison below reads bytes.size() bytes from
    // the decoder.
    ASSERT_EQ(decoder.DecodedLength(), bytes.size());
    EXPECT_EQ(std::memcmp(decoder.Decoded(), bytes.data(), bytes.size()), 0);
  }
}

// EncodedLinesSize must predict exactly what AppendEncodedLines adds, line ends included. 57 bytes
// fill one line of 76 characters and give 78 with its CRLF; 58 bytes need a second line of 4 and
// give 84. Zero bytes add nothing, not even a line end.
TEST(Base64Coder, LinesAreTheFlatTextCutEvery76Characters) {
  const std::string bytes = compose_test::AllBytes(2);
  for (size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 113u, 114u, 115u, 171u, 512u}) {
    Base64Coder coder;
    coder.Encode(bytes.data(), n);
    std::string flat(coder.Encoded(), coder.EncodedLength());
    std::string expected;
    for (size_t i = 0; i < flat.size(); i += 76) expected += flat.substr(i, 76) + "\r\n";
    // Text already in the output must survive, since the lines are appended.
    std::string lines = "prefix";
    Base64Coder::AppendEncodedLines(reinterpret_cast<const unsigned char*>(bytes.data()), n, 76,
                                    &lines);
    EXPECT_EQ(lines, "prefix" + expected) << n;
    EXPECT_EQ(Base64Coder::EncodedLinesSize(n, 76), expected.size()) << n;
  }
}

// Both copy construction and assignment must duplicate the buffers: encoding into one object may
// not show through in the other.
TEST(Base64Coder, CopiesAreIndependent) {
  Base64Coder a;
  a.Encode("foo");
  Base64Coder b(a);
  a.Encode("bar");
  EXPECT_STREQ(b.Encoded(), "Zm9v");
  EXPECT_STREQ(a.Encoded(), "YmFy");
  b = a;
  EXPECT_STREQ(b.Decoded(), "bar");
}

TEST(HexDigit, UpperCaseDigits) {
  const char* expected = "0123456789ABCDEF";
  for (int v = 0; v < 16; ++v) EXPECT_EQ(email::HexDigit(v), expected[v]);
}

struct QpCase {
  const char* name;
  std::string text;
  std::string encoded;
};

// Text of up to 78 characters at the very end stays on one line, but the same 78 before a line end
// are cut after 77. The cut prefers the place after the last space and never falls inside an
// escape. An escape that starts at index 75 still fits and makes a line of 78 plus the soft break;
// one that starts at 76 moves to the next line.
TEST(QuotedPrintableEncode, EscapesAndBreaksLines) {
  const std::string a76(76, 'a');
  // The 80 characters are too long for one line. The last space before the limit is at index 74,
  // so the first line keeps 75 characters and "abcd " is left over.
  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "abcd ";  // spaces at 4, 9, ... 79
    return s;
  }();
  const std::vector<QpCase> cases = {
      {"empty", "", ""},
      {"equals sign", "a=b", "a=3Db"},
      {"byte above 127", "caf\xe9", "caf=E9"},
      {"controls and DEL", std::string("\x01\x00\x7f", 3), "=01=00=7F"},
      {"white space and line ends pass", "tab\there \r\nnext  \r\n", "tab\there \r\nnext  \r\n"},
      {"bare CR and LF pass", "a\rb\nc", "a\rb\nc"},
      {"200 letters", std::string(200, 'x'),
       std::string(77, 'x') + "=\r\n" + std::string(77, 'x') + "=\r\n" + std::string(46, 'x')},
      {"78 letters at the end stay whole", std::string(78, 'x'), std::string(78, 'x')},
      {"78 letters before a line end", std::string(78, 'x') + "\r\n",
       std::string(77, 'x') + "=\r\nx\r\n"},
      {"words break after the last space", words, words.substr(0, 75) + "=\r\n" + "abcd "},
      {"break after a complete escape", std::string(75, 'a') + "\xe9" + "bbbbbbbbbb",
       std::string(75, 'a') + "=E9=\r\nbbbbbbbbbb"},
      {"an escape at the cut stays whole", a76 + "\xe9" + "bbbbbbbbbb", a76 + "=\r\n=E9bbbbbbbbbb"},
      {"all escapes", std::string(30, '='),
       [] {
         std::string s;
         for (int i = 0; i < 26; ++i) s += "=3D";  // 78 characters, the 26th escape ends at 77
         return s + "=\r\n=3D=3D=3D=3D";
       }()},
  };
  for (const QpCase& c : cases) {
    EXPECT_EQ(email::QuotedPrintableEncode(c.text), c.encoded) << c.name;
  }
}

TEST(QuotedPrintableEncode, LongTextKeepsLinesShortAndEscapesWhole) {
  std::string text;
  // Every seventh piece becomes two escapes, and there is no space to break at, so the cuts drift
  // across letters and escapes alike.
  for (int i = 0; i < 5000; ++i) text += (i % 7 == 0) ? "\xe9=" : "word";
  text += "\r\nlast line\r\n";
  std::string encoded = email::QuotedPrintableEncode(text);
  size_t start = 0;
  while (start < encoded.size()) {
    size_t end = encoded.find("\r\n", start);
    if (end == std::string::npos) end = encoded.size();
    std::string line = encoded.substr(start, end - start);
    // 79 is reached when an escape ends at the 78th character and the soft break's '=' follows.
    EXPECT_LE(line.size(), 79u);
    // Every '=' is followed by two hex digits or ends a soft-broken line.
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '=') continue;
      if (i + 1 == line.size()) break;
      ASSERT_LT(i + 2, line.size()) << line;
      EXPECT_TRUE(isxdigit(static_cast<unsigned char>(line[i + 1])) &&
                  isxdigit(static_cast<unsigned char>(line[i + 2])))
          << line;
      // Steps over the two digits, so that the scan goes on after the escape.
      i += 2;
    }
    start = end + 2;
  }
}

// DotStuff edits the string in place and looks for a line feed before the dot, so a dot at the
// very start stays single. Only the first dot of a line is doubled: "\n..b" becomes "\n...b".
TEST(DotStuff, DoublesDotsAfterLineFeedsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {".first", ".first"},
      {"a\r\n.b", "a\r\n..b"},
      {"a\n..b\n.", "a\n...b\n.."},
      {"a.b\r\n\r\n.\r\n", "a.b\r\n\r\n..\r\n"},
      {"no dots\r\n", "no dots\r\n"},
  };
  for (const auto& c : cases) {
    std::string text = c.first;
    email::DotStuff(&text);
    EXPECT_EQ(text, c.second) << c.first;
  }
}

// Unlike DotStuff, a new stuffer counts as standing at the start of a line, so a leading dot is
// doubled.
TEST(DotStuffer, StuffsEveryLineThatBeginsWithADot) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {".first\r\n", "..first\r\n"},
      {"a\r\n.\r\n..b\r\nc.d", "a\r\n..\r\n...b\r\nc.d"},
      {"\r\n.", "\r\n.."},
      {"", ""},
  };
  for (const auto& c : cases) {
    email::DotStuffer stuffer;
    std::string out;
    stuffer.Append(c.first, &out);
    EXPECT_EQ(out, c.second) << c.first;
  }
}

// The stuffer must remember between calls whether the last byte ended a line, or a cut between
// "\n" and "." would lose a dot. Trying every pair of cuts also covers empty pieces, which must
// leave that state alone.
TEST(DotStuffer, ChunkBoundariesDoNotChangeTheResult) {
  const std::string text = ".a\r\n.\r\nb.\r\n..c\r\n\r\n.d";
  std::string whole;
  email::DotStuffer().Append(text, &whole);
  for (size_t cut1 = 0; cut1 <= text.size(); ++cut1) {
    for (size_t cut2 = cut1; cut2 <= text.size(); ++cut2) {
      email::DotStuffer stuffer;
      std::string out;
      stuffer.Append(text.data(), cut1, &out);
      stuffer.Append(text.data() + cut1, cut2 - cut1, &out);
      stuffer.Append(text.data() + cut2, text.size() - cut2, &out);
      ASSERT_EQ(out, whole) << cut1 << " " << cut2;
    }
  }
  email::DotStuffer stuffer;
  std::string out;
  stuffer.Append("x\r\n", &out);
  EXPECT_TRUE(stuffer.atLineStart());
  stuffer.Append("y", &out);
  EXPECT_FALSE(stuffer.atLineStart());
  // After "y" the stuffer is inside a line. Reset puts it back at a line start, which is why the
  // next dot is doubled.
  stuffer.Reset();
  stuffer.Append(".", &out);
  EXPECT_EQ(out, "x\r\ny..");
}

// Pure ASCII passes unchanged, even with '=' or '?'. Otherwise the whole value goes into words,
// where a space becomes '_' and a real '_' must be escaped. A word has 75 characters in all:
// "=?utf-8?q?" and "?=" take 12 and leave 63, so a six-character "=C3=A9" after 61 letters moves
// to the next word. With iso-8859-1 58 remain, and 55 letters plus "=C3" fill them exactly.
TEST(EncodeHeaderValue, AsciiStaysAndHighBytesMakeOneQWord) {
  struct Case {
    std::string value, charset, expected;
  };
  const std::vector<Case> cases = {
      {"Plain subject = ok?", "iso-8859-1", "Plain subject = ok?"},
      {"", "iso-8859-1", ""},
      {"Caf\xe9 au lait", "iso-8859-1", "=?iso-8859-1?q?Caf=E9_au_lait?="},
      {"a=b?c_d \xff", "utf-8", "=?utf-8?q?a=3Db=3Fc=5Fd_=FF?="},
      // Tabs and other control bytes are encoded inside a word.
      {"\t\xe9\x01", "x", "=?x?q?=09=E9=01?="},
      // Words of at most 75 characters, joined by a fold.
      {std::string(100, 'a') + "\x80", "cs",
       "=?cs?q?" + std::string(66, 'a') + "?=\r\n =?cs?q?" + std::string(34, 'a') + "=80?="},
      // utf-8: a character is never split; the word stops short instead.
      {std::string(62, 'a') + "\xc3\xa9\xe2\x82\xac", "utf-8",
       "=?utf-8?q?" + std::string(62, 'a') + "?=\r\n =?utf-8?q?=C3=A9=E2=82=AC?="},
      {std::string(61, 'a') + "\xc3\xa9", "UTF-8",
       "=?UTF-8?q?" + std::string(61, 'a') + "?=\r\n =?UTF-8?q?=C3=A9?="},
      // Other charsets split between escapes only.
      {std::string(55, 'a') + "\xc3\xa9", "iso-8859-1",
       "=?iso-8859-1?q?" + std::string(55, 'a') + "=C3?=\r\n =?iso-8859-1?q?=A9?="},
  };
  for (const Case& c : cases) {
    std::string got = email::EncodeHeaderValue(c.value, c.charset);
    EXPECT_EQ(got, c.expected) << c.value;
    size_t start = 0;
    // Measures each word without its fold: the step of 3 skips the CRLF and the space. The last
    // word has no fold after it and is checked below the loop.
    for (size_t end; (end = got.find("\r\n ", start)) != std::string::npos; start = end + 3) {
      EXPECT_LE(end - start, 75u) << got;
    }
    EXPECT_LE(got.size() - start, 75u) << got;
  }
}

// A display name (RFC 2047 section 5): only letters, digits and ! * + - /
// stay as they are.
TEST(EncodeWords, PhrasesEncodeEverySpecial) {
  EXPECT_EQ(email::EncodeWords("J\xf6rg \"Q\" <a.b>, (x)", "iso-8859-1", true),
            "=?iso-8859-1?q?J=F6rg_=22Q=22_=3Ca=2Eb=3E=2C_=28x=29?=");
  // This text is plain ASCII and still becomes an encoded word, which EncodeHeaderValue would not
  // do.
  EXPECT_EQ(email::EncodeWords("a!*+-/b", "x", true), "=?x?q?a!*+-/b?=");
}

// Lines up to 998 characters stay; longer ones fold at white space, after a
// comma in an address list, and never leave a longer line when a fold
// point exists.
TEST(FoldLongLines, FoldsOnlyWhatPasses998Characters) {
  const std::string word(400, 'w');
  struct Case {
    std::string line;
    // Allows folds after commas. Such a fold adds a space of its own to mark the continuation,
    // while a fold at white space reuses the one in the text.
    bool atCommas;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Subject: " + std::string(989, 'a'), false, "Subject: " + std::string(989, 'a')},
      {"Subject: " + word + " " + word + " " + word, false,
       "Subject: " + word + " " + word + "\r\n " + word},
      {"To: " + word + "," + word + "," + word, true,
       "To: " + word + "," + word + ",\r\n " + word},
      {"To: " + word + "," + word + "," + word, false, "To: " + word + "," + word + "," + word},
      {"X: " + std::string(1200, 'z') + " tail", false,
       "X: " + std::string(1200, 'z') + "\r\n tail"},
      {"X: a\r\n " + std::string(990, 'b') + " " + word, false,
       "X: a\r\n " + std::string(990, 'b') + "\r\n " + word},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(email::FoldLongLines(c.line, c.atCommas), c.expected) << c.line.substr(0, 20);
  }
}

}  // namespace
