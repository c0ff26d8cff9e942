/*
 * Checks charset conversion, name lookup, alias matching, the system code page helpers and the
 * UTF-8 validator, mostly by rows of input and expected bytes. Conversions run through one table
 * whose rows also say whether a character had to be replaced. The system code page depends on the
 * machine, so that test adapts to what it finds.
 */
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// `expected` holds only the converted bytes, without the prefix the loop puts in the output;
// `lossy` is true when a character had to be replaced.
struct Conversion {
  const char* what;
  const char* from;
  const char* to;
  std::string input;
  std::string expected;
  bool lossy;
};

TEST(Charset, ConvertsThroughTheSystemConverters) {
  // Literals such as "\xDF" "e" are split because a hex escape takes every hex digit after it, so
  // "\xDFe" would be one escape.
  const Conversion cases[] = {
      {"euro sign of windows-1252", "windows-1252", "utf-8", "\x80 5", "\xE2\x82\xAC 5", false},
      {"German to Latin-1", "utf-8", "iso-8859-1", "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e", false},
      {"KOI8-R to UTF-8", "koi8-r", "utf-8", "\xF0\xD2\xC9\xD7\xC5\xD4",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", false},
      {"UTF-8 to windows-1251", "UTF8", "cp1251",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2", false},
      {"Latin-9 euro", "iso-8859-15", "utf-8", "\xA4", "\xE2\x82\xAC", false},
      {"invalid UTF-8 byte", "utf-8", "utf-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b", true},
      {"cut-short UTF-8 sequence", "utf-8", "windows-1252", "ab\xC3", "ab?", true},
      {"Chinese into Latin-1", "utf-8", "iso-8859-1", "\xE4\xB8\xAD", "?", true},
      {"plain ASCII anywhere", "us-ascii", "koi8-r", "Hello, world", "Hello, world", false},
      {"empty text", "windows-1252", "utf-8", "", "", false},
  };
  for (const Conversion& c : cases) {
    std::string out = "kept:";
    // Starts as the opposite of the expected flag, so a call that never writes it fails the row.
    bool lossy = !c.lossy;
    ASSERT_TRUE(platform::ConvertCharset(c.input, c.from, c.to, &out, &lossy)) << c.what;
    EXPECT_EQ(out, "kept:" + c.expected) << c.what;
    EXPECT_EQ(lossy, c.lossy) << c.what;
  }
}

TEST(Charset, UnknownCharsetLeavesTheOutputAlone) {
  std::string out = "before";
  EXPECT_FALSE(platform::ConvertCharset("abc", "x-no-such-charset", "utf-8", &out));
  EXPECT_FALSE(platform::ConvertCharset("abc", "utf-8", "", &out));
  // Successful conversions append to the output, so an unchanged "before" shows that neither
  // failure added partial text.
  EXPECT_EQ(out, "before");
  EXPECT_FALSE(platform::KnownCharset("x-no-such-charset"));
  EXPECT_TRUE(platform::KnownCharset("ISO-8859-2"));
  EXPECT_TRUE(platform::KnownCharset("windows-1258"));
  EXPECT_TRUE(platform::KnownCharset("KOI8-R"));
}

TEST(Charset, AliasesNameOneCharset) {
  EXPECT_TRUE(platform::SameCharset("UTF8", "utf-8"));
  EXPECT_TRUE(platform::SameCharset("latin1", "ISO-8859-1"));
  EXPECT_TRUE(platform::SameCharset("cp1252", "Windows-1252"));
  // Quotes around a name are ignored, as in a quoted charset parameter of a Content-Type field.
  EXPECT_TRUE(platform::SameCharset("\"us-ascii\"", "ASCII"));
  EXPECT_FALSE(platform::SameCharset("iso-8859-1", "iso-8859-15"));
}

TEST(Charset, SystemCodePageRoundTrip) {
  const std::string name = platform::SystemCharsetName();
  EXPECT_TRUE(platform::KnownCharset(name)) << name;
  EXPECT_EQ(platform::Utf8ToSystem("plain text"), "plain text");
  EXPECT_EQ(platform::SystemToUtf8("plain text"), "plain text");
  // Wine takes the code page from the locale's name (LANG=ru_RU.UTF-8 gives
  // windows-1251); a test run may say which one it expects.
  if (const char* expected = std::getenv("MAILSIFT_EXPECT_CHARSET")) {
    EXPECT_EQ(name, expected);
  }
  // A letter every code page the tests run under holds survives both ways.
  bool lossy = true;
  std::string system = platform::Utf8ToSystem("\xC3\xA4", &lossy);  // ä or its best fit
  // A code page without the letter sets the flag, and the original bytes can't come back, so the
  // comparison is skipped.
  if (!lossy) {
    EXPECT_EQ(platform::SystemToUtf8(system), "\xC3\xA4");
  }
}

TEST(Charset, Utf8Validity) {
  // The bad rows follow from the decoded value: C0 AF gives 0x2F, which fits in one byte, ED A0 80
  // gives U+D800, and F4 90 80 80 gives U+110000.
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE2\x82", false},          // cut short
      {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
