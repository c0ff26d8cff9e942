/*
 * Checks the character folds, the word normaliser and the two functions that turn a text into a
 * bucket number. Tables of worked values come first; then both bucket functions are compared with
 * a second, plainer calculation written out here, and last they are run on arbitrary bytes to
 * check their range. The exact hash sums shifted character codes modulo 6000. The phonetic key
 * packs three sound codes above the folded first byte, so words that sound alike share a number.
 */
#include "wordsift/folds.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace wordsift {
namespace {

// FoldUp takes 32 from codes of 97 and up, letters or not, so '{' becomes '['; bytes from 0x80 up
// stay. FoldDown adds 32 to digits, spaces and high bytes as well as capitals, but spares
// apostrophe and hyphen. The addition wraps at 8 bits: 0xe0 + 32 gives 0.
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
    // Going through unsigned char reports 0xe9 as 233 instead of a negative number, and NUL stays
    // visible.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(c.up, FoldUp(c.c));
    EXPECT_EQ(c.down, FoldDown(c.c));
  }
}

// Dropped characters leave no gap, so two words joined by a space become one. The text with a NUL
// inside is built with its length, since a plain literal would end at the NUL.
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

// "cat" is summed as capitals, each shifted by its position: 67 + 65 * 2 + 84 * 4 = 533.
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
  // One hundred characters take the shift past 32 three times, with a negative byte among the
  // seven that repeat.
  for (int i = 0; i < 100; ++i) text += static_cast<char>("Az{\xe9-'0"[i % 7]);
  uint32_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    int v = static_cast<signed char>(text[i]);
    if (v >= 97) v -= 32;
    // The value is made unsigned before the shift because 0xe9 counts as -23, and the sum has to
    // wrap modulo 2^32.
    sum += static_cast<uint32_t>(v) << (i % 32);
  }
  EXPECT_EQ(static_cast<int>(sum % 6000u), ExactHash(text));
}

// In "knight" the lead kn becomes n (110), and g and t give the codes 2 and 3: (2 + 8 * 3) * 32 +
// 110 = 942, the same as "night".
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

// The sound code step by step: every code listed, runs collapsed, then the
// first three nonzero codes.
int ReferencePhoneticKey(const std::string& text) {
  const size_t L = std::min<size_t>(text.size(), 48);
  auto fold = [](char c) { return FoldDown(c); };
  // An empty text uses NUL as its lead, which folds to a space, so its key is 32.
  char lead = fold(L > 0 ? text[0] : '\0');
  size_t k = 1;
  if (L >= 2) {
    char c = fold(text[1]);
    if (lead == 'd' && c == 'g')
      lead = 'g', k = 2;
    else if (lead == 'g' && c == 'g')
      lead = 'n', k = 2;
    else if (lead == 'k' && c == 'n')
      lead = 'n', k = 2;
    else if (lead == 'p' && c == 'h')
      lead = 'f', k = 2;
    else if (lead == 'm' && c == 'b')
      k = 2;
    // The pair rules above neither start from nor produce a t, so this test can follow them on its
    // own.
    if (L >= 3 && lead == 't' && c == 'c' && fold(text[2]) == 'h') lead = 'c', k = 3;
  }
  std::vector<int> codes;
  // Yields 0 or 1, which callers add to i to skip the second letter of a pair. The bound is L, so
  // a letter after the 48th is not seen.
  auto next = [&](size_t at, char c) { return at < L && text[at] == c; };
  for (size_t i = k; i < L; ++i) {
    char x = fold(text[i]);
    // A skipped character adds no code, so it does not keep equal codes apart the way a vowel
    // does.
    if (x < 'a' || x > 'z') continue;
    if (std::string("aehiouwy").find(x) != std::string::npos)
      codes.push_back(0);
    else if (std::string("bfv").find(x) != std::string::npos)
      codes.push_back(1);
    else if (x == 'p')
      codes.push_back(1), i += next(i + 1, 'h');
    else if (std::string("cjqsxz").find(x) != std::string::npos)
      codes.push_back(2);
    else if (x == 'd')
      next(i + 1, 'g') ? (codes.push_back(2), ++i) : (codes.push_back(3), 0);
    else if (x == 'g')
      next(i + 1, 'g') ? (codes.push_back(5), ++i) : (codes.push_back(2), 0);
    else if (x == 'k')
      next(i + 1, 'n') ? (codes.push_back(5), ++i) : (codes.push_back(2), 0);
    else if (x == 'l')
      codes.push_back(4);
    else if (x == 'm')
      codes.push_back(5), i += next(i + 1, 'b');
    else if (x == 'n')
      codes.push_back(5);
    else if (x == 'r')
      codes.push_back(6);
    else if (x == 't' && next(i + 1, 'c') && next(i + 2, 'h')) {
      // The extra 0 acts like a vowel: in "atchs" the codes 2, 0, 2 keep both 2s.
      codes.push_back(2), codes.push_back(0), i += 2;
    } else if (x == 't')
      codes.push_back(3);
  }
  // Runs are collapsed while the zeros are still in the list; removing the zeros first would merge
  // the two 1s of "abab".
  std::vector<int> collapsed;
  for (int c : codes) {
    if (collapsed.empty() || collapsed.back() != c) collapsed.push_back(c);
  }
  int c3[3] = {0, 0, 0}, found = 0;
  for (int c : collapsed) {
    if (c != 0 && found < 3) c3[found++] = c;
  }
  // Codes that were not found stay 0. The cast makes a lead of 0xff count as 255 and not -1.
  return (c3[0] + 8 * c3[1] + 64 * c3[2]) * 32 + static_cast<unsigned char>(lead);
}

TEST(FoldsTest, PhoneticKeyFollowsTheStepsForAnyText) {
  const char alphabet[] = "aeiouyhwbfvpcjqsxzdgklmnrtTCHGKNDPBM0'-\xe9 ";
  uint32_t seed = 7;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // The shift binds tighter than the mask, so lengths run from 0 to 63 and some texts pass the
    // 48-character limit. The fixed seed repeats the same texts on every run.
    size_t length = (seed = seed * 1103515245u + 12345u) >> 16 & 63;
    for (size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(alphabet[(seed >> 16) % (sizeof alphabet - 1)]);
    }
    ASSERT_EQ(ReferencePhoneticKey(text), PhoneticKey(text)) << text;
  }
}

TEST(FoldsTest, BucketFunctionsStayInRangeForAnyBytes) {
  std::string text;
  for (int i = 0; i < 5000; ++i) {
    // 131 is odd, so 256 steps in a row produce every byte value once. Both functions are checked
    // on each growing prefix.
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
