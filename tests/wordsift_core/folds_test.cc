#include "wordsift/folds.h"

#include <string>

#include "gtest/gtest.h"

namespace wordsift {
namespace {

TEST(FoldsTest, FoldUpAndFoldDown) {
  struct Case {
    char c, up, down;
  };
  const Case cases[] = {
      {'a', 'A', 'a'},        {'z', 'Z', 'z'},          {'{', '[', '{'},
      {'\x7f', '_', '\x7f'},  {'A', 'A', 'a'},          {'Z', 'Z', 'z'},
      {'0', '0', 'P'},        {'9', '9', 'Y'},          {' ', ' ', '@'},
      {'\0', '\0', ' '},      {'\'', '\'', '\''},       {'-', '-', '-'},
      {'!', '!', 'A'},        {'\x80', '\x80', '\xa0'}, {'\xc0', '\xc0', '\xe0'},
      {'\xe0', '\xe0', '\0'}, {'\xff', '\xff', '\x1f'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(c.up, FoldUp(c.c));
    EXPECT_EQ(c.down, FoldDown(c.c));
  }
}

TEST(FoldsTest, NormaliseWordKeepsLettersDigitsApostrophesHyphens) {
  const std::pair<std::string, std::string> cases[] = {
      {"Hello, World!", "helloworld"},
      {"don't", "don't"},
      {"Well-Known", "well-known"},
      {"A1b2_C3", "a1b2c3"},
      {"caf\xe9 na\xefve", "cafnave"},
      {"...", ""},
      {"", ""},
      {std::string("a\0b", 3), "ab"},
      {"{|}~[\\]^_`@", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, NormaliseWord(c.first)) << c.first;
}

TEST(FoldsTest, ExactHash) {
  const std::pair<std::string, int> cases[] = {
      {"cat", 533},
      {"abc", 465},
      {"dog", 510},
      {"Dog", 510},
      {"DOG", 510},
      {"", 0},
      // 0xFF is -1: the sum wraps to 0xFFFFFFFF, read unsigned.
      {"\xff", 5295},
      // The shift goes back to 0 at position 32: 33 a's sum to 65 * 2^32, which wraps to 0.
      {std::string(33, 'a'), 0},
      {std::string(32, 'a'), static_cast<int>((0u - 65u) % 6000u)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, ExactHash(c.first)) << c.first;
}

TEST(FoldsTest, ExactHashOfLongTextMatchesTheDefinition) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>("Az{\xe9-'0"[i % 7]);
  uint32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int v = static_cast<signed char>(text[i]);
    if (v >= 97) v -= 32;
    sum += static_cast<uint32_t>(v) << (i % 32);
  }
  EXPECT_EQ(static_cast<int>(sum % 6000u), ExactHash(text));
}

TEST(FoldsTest, PhoneticKey) {
  const std::pair<std::string, int> cases[] = {
      {"cat", 195},
      {"dog", 164},
      {"Dog", 164},
      {"knight", 942},
      {"night", 942},
      {"KNIGHT", 942},
      {"phone", 262},
      {"fone", 262},
      {"abc", 641},
      {"", 32},
      // Lead rules: dg -> g, gg -> n, tch -> c; mb keeps m.
      {"dge", 103},
      {"ggx", 64 + 110},
      {"tchad", 3 * 32 + 99},
      {"mbo", 109},
      // Look-ahead inside the word compares the next byte unfolded.
      {"adg", 2 * 32 + 97},
      {"aDG", (3 + 8 * 2) * 32 + 97},
      {"judge", 2 * 32 + 106},
      {"lamb", 5 * 32 + 108},
      {"akn", 5 * 32 + 97},
      {"agg", 5 * 32 + 97},
      {"atch", 2 * 32 + 97},
      {"aph", 32 + 97},
      // Runs collapse, but a vowel between equal codes keeps both.
      {"abb", 32 + 97},
      {"abab", (1 + 8) * 32 + 97},
      {"ab-b", 32 + 97},
      // Only the first 48 characters count.
      {std::string(48, 'a') + "bcd", 97},
      {std::string(47, 'a') + "b", 32 + 97},
      // The largest key: lead byte 255 and three 6's.
      {"\xdfrarar", 14271},
      {"\xe9", 9},  // the lead byte 0xe9 + 32 wraps to 9
  };
  for (const auto& c : cases) EXPECT_EQ(c.second, PhoneticKey(c.first)) << c.first;
}

TEST(FoldsTest, BucketFunctionsStayInRangeForAnyBytes) {
  std::string text;
  for (int i = 0; i < 5000; ++i) {
    text.push_back(static_cast<char>((i * 131 + 7) & 0xff));
    int e = ExactHash(text), p = PhoneticKey(text);
    ASSERT_GE(e, 0);
    ASSERT_LT(e, kExactBuckets);
    ASSERT_GE(p, 0);
    ASSERT_LE(p, 14271);
  }
}

}  // namespace
}  // namespace wordsift
