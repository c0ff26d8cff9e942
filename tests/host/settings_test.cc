// Wordsift settings records built from named fields land at the offsets
// the plug-in reads, with long texts and lists cut to their slots.
#include "host/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reads up to the first zero byte and knows no slot size, so it gives the right text only if the
// record ends each text with a zero inside its slot.
std::string TextAt(const std::vector<uint8_t>& bytes, size_t offset) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset));
}
// Puts four bytes together with the lowest one first in memory, so 55 is stored as 37 00 00 00 in
// hex and four FF bytes read back as -1.
int32_t IntAt(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[offset + i];
  return static_cast<int32_t>(v);
}

// Naming a list field again adds an entry instead of replacing the last: "base" is set twice and
// fills two slots.
TEST(WordsiftSettingsTest, NamedFieldsLandAtTheirOffsets) {
  host::WordsiftSettings s;
  const char* fields[][2] = {
      {"contractionMode", "2"},  {"hyphenMode", "1"},      {"maxResults", "-1"},
      {"minRelevance", "55"},    {"startGapCost", "10"},   {"continueGapCost", "2"},
      {"base", "should"},        {"base", "could"},        {"contraction", "'ve"},
      {"escapesInQuotes", "1"},  {"flagDoubleWords", "1"}, {"checkInNeutral", "0"},
      {"escapesInNeutral", "1"}, {"quotesInNeutral", "1"}, {"checkKey", "<!--,-->,1"},
      {"ignoreKey", "<,>"},      {"quote", "\""},          {"escape", "\\"},
  };
  for (auto& f : fields) ASSERT_TRUE(s.Set(f[0], f[1])) << f[0];
  std::vector<uint8_t> b = s.Bytes();
  ASSERT_EQ(6028u, b.size());
  EXPECT_EQ(2, b[28]);
  EXPECT_EQ(1, b[30]);
  EXPECT_EQ(-1, IntAt(b, 32));
  EXPECT_EQ(55, IntAt(b, 36));
  EXPECT_EQ(10, IntAt(b, 40));
  EXPECT_EQ(2, IntAt(b, 44));
  EXPECT_EQ("should", TextAt(b, 48));
  // A base slot is 19 bytes, 18 characters and the closing zero, so the second one starts at 67.
  EXPECT_EQ("could", TextAt(b, 48 + 19));
  EXPECT_EQ("", TextAt(b, 48 + 38));  // the list ends here
  EXPECT_EQ("'ve", TextAt(b, 1188));
  // The 0 belongs to checkInNeutral, the one flag of the five set to "0" above.
  const uint8_t flags[] = {1, 1, 0, 1, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(flags[i], b[1848 + i]) << 1848 + i;
  // A key value is split at its commas into start text, end text and an optional third part. The
  // texts lie 31 bytes apart, the flags at 64, and the next key follows after 68 bytes.
  EXPECT_EQ("<!--", TextAt(b, 1856));
  EXPECT_EQ("-->", TextAt(b, 1856 + 31));
  EXPECT_EQ(4, IntAt(b, 1856 + 64) & 4);
  EXPECT_EQ(0, IntAt(b, 1856 + 68 + 64));  // flags 0 end the key list
  EXPECT_EQ("<", TextAt(b, 3896));
  EXPECT_EQ(">", TextAt(b, 3896 + 31));
  // Without a third part the key is still in use, so its flags are not 0, but bit 4 stays clear.
  EXPECT_NE(0, IntAt(b, 3896 + 64));
  EXPECT_EQ(0, IntAt(b, 3896 + 64) & 4);
  EXPECT_EQ("\"", TextAt(b, 5936));
  EXPECT_EQ("\\", TextAt(b, 5981));
}

// The slots leave no room between lists: 60 bases of 19 bytes from 48 end at 1188, where the
// contractions start, and 5 quotes of 9 bytes from 5936 end at 5981, where the escapes start.
TEST(WordsiftSettingsTest, LongTextsAndListsAreCutToTheirSlots) {
  host::WordsiftSettings s;
  for (int i = 0; i < 70; ++i) s.bases.push_back(std::string(40, char('a' + i % 26)));
  for (int i = 0; i < 9; ++i) s.quotes.push_back("quote-text-too-long");
  s.contractions.push_back("n't");
  std::vector<uint8_t> b = s.Bytes();
  EXPECT_EQ(std::string(18, 'a'), TextAt(b, 48));
  // The last base that fits is number 59, counted from 0; 59 % 26 is 7, so it is made of the
  // letter h.
  EXPECT_EQ(std::string(18, char('a' + 59 % 26)), TextAt(b, 48 + 59 * 19));
  EXPECT_EQ("n't", TextAt(b, 1188));  // the 61st base did not spill over
  EXPECT_EQ("quote-te", TextAt(b, 5936));
  EXPECT_EQ("quote-te", TextAt(b, 5936 + 4 * 9));
  EXPECT_EQ("", TextAt(b, 5981));  // no escapes: the quotes stayed in their slots
}

// Set reports a refusal by returning false: for a misspelt name, a word or nothing where a number
// belongs, and a key without its comma.
TEST(WordsiftSettingsTest, UnknownNamesAndBadValuesAreRefused) {
  host::WordsiftSettings s;
  const char* bad[][2] = {{"maxResult", "5"},
                          {"maxResults", "five"},
                          {"checkKey", "no-comma"},
                          {"hyphenMode", ""},
                          {"flagDoubleWords", "yes"}};
  for (auto& f : bad) EXPECT_FALSE(s.Set(f[0], f[1])) << f[0] << "=" << f[1];
}

}  // namespace
