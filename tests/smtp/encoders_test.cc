/*
 * Runs tables of inputs through the mail content encoders and compares the exact output:
 * quoted-printable bodies, dot stuffing, encoded header words and header folding. Most rows sit on
 * a length limit, where one character more changes the result. Two tests check rules instead of
 * fixed text: a long body is split into lines and each escape inspected, and dot stuffing is
 * repeated with its input cut at every pair of positions. Dot stuffing comes as a stateless call
 * on a whole text and as an object that remembers between calls whether it stands at a line start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "email/smtp/content_encoders.h"
#include "tests/smtp/compose_test_util.h"

namespace {

TEST(HexDigit, UpperCaseDigits) {
  const char* expected = "0123456789ABCDEF";
  // Upper case matters, because the expected texts below spell their escapes that way, as in
  // "=E9".
  for (int v = 0; v < 16; ++v) EXPECT_EQ(email::HexDigit(v), expected[v]);
}

// The text is a std::string rather than a pointer so that it can hold a NUL, as the controls row
// does.
struct QpCase {
  const char* name;
  std::string text;
  std::string encoded;
};

TEST(QuotedPrintableEncode, EscapesAndBreaksLines) {
  const std::string a76(76, 'a');
  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "abcd ";  // spaces at 4, 9, ... 79
    return s;
  }();
  // A line that must be broken carries 77 characters plus the "=", so 200 letters become 77, 77
  // and 46. Spaces move the cut forward: in `words` the last space that fits is at 74, so 75
  // characters stay. An escape may end as the 78th character (75 letters and "=E9"), but after 76
  // letters it would end at 79 and moves whole to the next line.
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
  // Every seventh piece is two bytes that both need an escape, the others are plain letters.
  // Without spaces the encoder has to cut inside words, at ever changing distances from an escape.
  for (int i = 0; i < 5000; ++i) text += (i % 7 == 0) ? "\xe9=" : "word";
  text += "\r\nlast line\r\n";
  std::string encoded = email::QuotedPrintableEncode(text);
  size_t start = 0;
  while (start < encoded.size()) {
    size_t end = encoded.find("\r\n", start);
    // The last line may lack a line end; it then runs to the end of the text.
    if (end == std::string::npos) end = encoded.size();
    std::string line = encoded.substr(start, end - start);
    // 78 characters of content, reached when an escape ends the line, plus the "=" of the soft
    // break.
    EXPECT_LE(line.size(), 79u);
    // Every '=' is followed by two hex digits or ends a soft-broken line.
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '=') continue;
      if (i + 1 == line.size()) break;
      // Stops the test before the two digits are read, because an escape cut short would put them
      // past the end of the line.
      ASSERT_LT(i + 2, line.size()) << line;
      EXPECT_TRUE(isxdigit(static_cast<unsigned char>(line[i + 1])) &&
                  isxdigit(static_cast<unsigned char>(line[i + 2])))
          << line;
      // Together with the loop's own step this skips both digits, so the next character looked at
      // is the one after the escape.
      i += 2;
    }
    start = end + 2;
  }
}

// Only a line feed counts as a line start here, so the dot that opens ".first" stays single. Of
// several dots just the first is doubled: "\n..b" becomes "\n...b".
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

// Unlike DotStuff, a new stuffer counts as standing at a line start, so the very first dot is
// doubled as well.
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

TEST(DotStuffer, ChunkBoundariesDoNotChangeTheResult) {
  const std::string text = ".a\r\n.\r\nb.\r\n..c\r\n\r\n.d";
  std::string whole;
  // The result of one single Append is the reference for all the cut versions.
  email::DotStuffer().Append(text, &whole);
  for (size_t cut1 = 0; cut1 <= text.size(); ++cut1) {
    // Starting at cut1 allows empty chunks. The 20-character text gives 231 pairs, including cuts
    // between CR and LF and between a line feed and its dot.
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
  // After "y" the stuffer stands in mid-line, where a dot would stay single. Reset puts it back at
  // a line start, so the dot comes out as "..".
  stuffer.Reset();
  stuffer.Append(".", &out);
  EXPECT_EQ(out, "x\r\ny..");
}

TEST(EncodeHeaderValue, AsciiStaysAndHighBytesMakeOneQWord) {
  struct Case {
    std::string value, charset, expected;
  };
  // A word may have 75 characters with its frame: "=?cs?q?" takes 7 and "?=" 2, which leaves 66
  // letters. In utf-8 the frame takes 12, so after 62 letters the six characters of "=C3=A9" no
  // longer fit and move on together. In iso-8859-1 the frame takes 17, and 55 letters plus "=C3"
  // fill the 75 exactly, so "=A9" starts the next word.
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
    // Measures each word alone: the fold is three characters, CR, LF and a space, and none of them
    // count towards the 75.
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
  // Nothing here needs an escape, yet the result is still an encoded word; EncodeHeaderValue would
  // leave such plain text alone.
  EXPECT_EQ(email::EncodeWords("a!*+-/b", "x", true), "=?x?q?a!*+-/b?=");
}

// Lines up to 998 characters stay; longer ones fold at white space, after a
// comma in an address list, and never leave a longer line when a fold
// point exists.
TEST(FoldLongLines, FoldsOnlyWhatPasses998Characters) {
  const std::string word(400, 'w');
  struct Case {
    std::string line;
    bool atCommas;
    std::string expected;
  };
  // "Subject: " and 989 letters make 998 characters and stay. A fold at white space puts CRLF
  // before the existing space, while one after a comma adds a space too. The space after the
  // header name is not used as a fold point, so the line with commas stays at 1206 characters when
  // atCommas is false. With 1200 letters in one piece, the fold comes at the first space after
  // them. Existing folds stay, and the lines they make are measured separately.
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
