// The text parser on its own: which words it hands over, at which index,
// under keys, escapes, quotes and the neutral flags.
#include "wordsift/text_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace wordsift {
namespace {

// Runs the parser over short texts and compares the words it hands over, with their indexes, to
// expected lists. ParseText gets a parser description and an untyped pointer to a collector, which
// it passes back to two callbacks: one stores each word, the other counts the stop checks and can
// end the parse. Most texts sit in a table whose rows change single settings of one standard
// parser; the tests after it build cases the table cannot express, such as empty delimiters, early
// stops and random bytes.
struct Found {
  std::string word;
  int32_t index;
  bool operator==(const Found& o) const { return word == o.word && index == o.index; }
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << '"' << f.word << "\"@" << f.index;
}

// The state behind the `void*` that both callbacks receive. It must outlive the ParseText call and
// belongs to one parse, as nothing resets it.
struct Collector {
  std::vector<Found> words;
  // With 0 the very first check would already stop the parse.
  int stopAfterWords = -1;  // -1: never stop
  int stopChecks = 0;
};

// Copies the word, so the result does not depend on how long the parser keeps the characters
// behind the view.
void Collect(std::string_view word, int32_t index, void* object) {
  static_cast<Collector*>(object)->words.push_back({std::string(word), index});
}

// Counts before it decides, so the call that stops the parse is counted as well.
bool StopCheck(void* object) {
  auto* c = static_cast<Collector*>(object);
  ++c->stopChecks;
  return c->stopAfterWords >= 0 && static_cast<int>(c->words.size()) >= c->stopAfterWords;
}

// Check key { }, ignore key [ ], quote |, escape \, words checked in neutral.
TextParser StandardParser() {
  // The quote and the escape are listed but have no effect until a test turns on the flag for the
  // place where they should count.
  TextParser p;
  p.onWord = Collect;
  p.onCheckStop = StopCheck;
  p.checkKeys.push_back({"{", "}", false, true});
  p.ignoreKeys.push_back({"[", "]", false, true});
  p.quotes.push_back("|");
  p.escapes.push_back("\\");
  p.checkInNeutral = true;
  return p;
}

// For parses that must reach the end of the text: a false return, which means a stop, is recorded
// as a failure.
std::vector<Found> Parse(const TextParser& parser, std::string_view text) {
  Collector c;
  EXPECT_TRUE(ParseText(parser, text, &c));
  return c.words;
}

// Each value is a single bit, so a row can join several with |. The first turns a setting of the
// standard parser off, the others turn one on.
enum Tweak : unsigned {
  kNone = 0,
  kNoNeutralCheck = 1,
  kEscapesInNeutral = 2,
  kQuotesInNeutral = 4,
  kEscapesInQuotes = 8,
  kCheckKeyQuotes = 16,
};

// `name` also becomes the test's name, so it must be unique and made of letters and digits.
struct Case {
  const char* name;
  unsigned tweaks;
  const char* text;
  std::vector<Found> expected;
};

class ParseCases : public ::testing::TestWithParam<Case> {};

TEST_P(ParseCases, HandsOverWordsAndIndexes) {
  const Case& c = GetParam();
  TextParser p = StandardParser();
  if (c.tweaks & kNoNeutralCheck) p.checkInNeutral = false;
  if (c.tweaks & kEscapesInNeutral) p.escapesInNeutral = true;
  if (c.tweaks & kQuotesInNeutral) p.quotesInNeutral = true;
  if (c.tweaks & kEscapesInQuotes) p.escapesInQuotes = true;
  // Entry 0 is the { } key, the only check key of the standard parser.
  if (c.tweaks & kCheckKeyQuotes) p.checkKeys[0].allowQuotes = true;
  EXPECT_EQ(Parse(p, c.text), c.expected) << c.text;
}

// An index is counted back from where the word ended, not from its first letter, which matters
// when characters inside it were skipped. In "ab\cd" the escape drops itself and the c; "abd" ends
// at 5 and has 3 letters, so its index is 2. In "ab{cd}" the word "abcd" ends at 5 and gets index
// 1. A skipped closing quote counts too: in "|a\bc|" the word "bc" ends at 6, hence 4.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseCases,
    ::testing::Values(
        Case{"CheckAndIgnoreKeys",
             kNone,
             "teh {wrold} [tagg] jkl",
             {{"teh", 0}, {"wrold", 5}, {"jkl", 19}}},
        Case{"OnlyCheckKeyWithoutNeutral",
             kNoNeutralCheck,
             "teh {wrold} [tagg] jkl",
             {{"wrold", 5}}},
        Case{"EscapeSkipsItselfAndNextCharacter", kEscapesInNeutral, "ab\\cd", {{"abd", 2}}},
        Case{"EscapeNotTriedWhenOffInNeutral", kNone, "ab\\cd", {{"ab", 0}, {"cd", 3}}},
        Case{"EscapedEscape", kEscapesInNeutral, "a\\\\b", {{"ab", 2}}},
        Case{"NoEscapeRightAfterAnEscape", kEscapesInNeutral, "x\\a\\b", {{"x", 2}, {"b", 4}}},
        Case{"EscapeAtEndOfText", kEscapesInNeutral, "ab\\", {{"ab", 1}}},
        Case{"QuotedEndDoesNotCloseKey",
             kNoNeutralCheck | kCheckKeyQuotes,
             "{a title=|x}y| b}",
             {{"a", 1}, {"title", 3}, {"x", 10}, {"y", 13}, {"b", 15}}},
        Case{"EndClosesKeyWithoutQuotes",
             kNoNeutralCheck,
             "{a title=|x}y| b}",
             {{"a", 1}, {"title", 3}, {"x", 10}}},
        Case{"QuotesInNeutralHideKeyStart", kNoNeutralCheck | kQuotesInNeutral, "|{| ab }", {}},
        Case{"KeyStartCountsWithoutNeutralQuotes",
             kNoNeutralCheck,
             "|{| ab }",
             {{"ab", 4}, {"", 7}}},
        Case{"EscapeInsideQuotesOff",
             kQuotesInNeutral | kEscapesInNeutral,
             "|a\\bc|",
             {{"a", 1}, {"bc", 4}}},
        Case{"EscapeInsideQuotesOn",
             kQuotesInNeutral | kEscapesInNeutral | kEscapesInQuotes,
             "|a\\bc|",
             {{"ac", 4}}},
        Case{"ApostrophesAndHyphensInsideWords",
             kNone,
             "don't well-known 'quoted' 2004",
             {{"don't", 0}, {"well-known", 6}, {"quoted", 18}, {"2004", 26}}},
        Case{"CheckKeyEndReportsEmptyWord", kNoNeutralCheck, "{}{ab}", {{"", 1}, {"ab", 3}}},
        Case{"WordGoesOnIntoCheckKey", kNone, "ab{cd}", {{"abcd", 1}}},
        Case{"IgnoreKeyStartEndsWord", kNone, "ab[cd]ef", {{"ab", 0}, {"ef", 6}}},
        Case{"UnclosedIgnoreKeySkipsRest", kNone, "ab [cd ef", {{"ab", 0}}},
        Case{"HighBytesBreakWords",
             kNone,
             "caf\xe9s \x80\xff ok",
             {{"caf", 0}, {"s", 4}, {"ok", 9}}},
        Case{"EmptyText", kNone, "", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// An empty text matches at any position, so an empty delimiter that was tried would swallow the
// input. The empty entries go in front of the real ones, where they would be tried first.
TEST(TextParser, EmptyTextsInListsArePassedOver) {
  TextParser p = StandardParser();
  p.quotes.insert(p.quotes.begin(), "");
  p.escapes.insert(p.escapes.begin(), "");
  p.escapesInNeutral = p.quotesInNeutral = true;
  p.checkKeys.insert(p.checkKeys.begin(), ParseKey{"", "}", true, true});
  // With an empty end this key could hide text from the "<" on; "two" at index 5 in the result
  // shows that it is ignored.
  p.ignoreKeys.insert(p.ignoreKeys.begin(), ParseKey{"<", "", true, true});
  EXPECT_EQ(Parse(p, "one <two> [three] {four}"),
            (std::vector<Found>{{"one", 0}, {"two", 5}, {"four", 19}}));
}

// The order of the keys decides: were "<" tried before "<!--", the comment would close at the ">"
// at 14, but the empty word is expected at 12, where "-->" starts. The "b" at 19 shows that a
// check key wins over an ignore key with the same start.
TEST(TextParser, MultiCharacterDelimitersAndFirstMatchingKeyWins) {
  TextParser p = StandardParser();
  p.checkInNeutral = false;
  p.checkKeys = {{"<!--", "-->", false, true}, {"<", ">", false, true}};
  p.ignoreKeys = {{"<", ">", false, true}};
  EXPECT_EQ(Parse(p, "x <!-- tpyo --> y <b>"),
            (std::vector<Found>{{"tpyo", 7}, {"", 12}, {"b", 19}}));
}

TEST(TextParser, StopEndsTheParseAtOnce) {
  TextParser p = StandardParser();
  Collector c;
  c.stopAfterWords = 2;
  // False tells the caller that the parse was stopped; "three" and "four" are not handed over.
  EXPECT_FALSE(ParseText(p, "one two three four", &c));
  EXPECT_EQ(c.words, (std::vector<Found>{{"one", 0}, {"two", 4}}));

  // Without a stop the check is asked at every position and on both sides
  // of every word.
  Collector all;
  EXPECT_TRUE(ParseText(p, "ab cd", &all));
  // Five characters and two words give 9 calls. The last word ends with the text and is still
  // checked on both sides.
  EXPECT_EQ(all.stopChecks, 5 + 2 * 2);
}

// The stop callback is optional; a null one must be passed over and not called.
TEST(TextParser, NoStopCallbackRunsToTheEnd) {
  TextParser p = StandardParser();
  p.onCheckStop = nullptr;
  EXPECT_EQ(Parse(p, "a b"), (std::vector<Found>{{"a", 0}, {"b", 2}}));
}

// An apostrophe or hyphen belongs to a word only with a letter or digit on each side. In "a--b"
// position 1 has a hyphen to its right, so it breaks; at the first or last position one neighbour
// is absent, which counts as a break too. Bytes from 0x7f up are breaks as well.
TEST(IsWordBreak, Table) {
  struct Row {
    const char* text;
    size_t position;
    bool expected;
  } rows[] = {
      {"a'b", 1, false}, {"'ab", 0, true},  {"ab'", 2, true},  {"a-1", 1, false},
      {"a--b", 1, true}, {"7'x", 1, false}, {"x", 0, false},   {"Z", 0, false},
      {"5", 0, false},   {" ", 0, true},    {"\xe9", 0, true}, {"a'\xe9", 1, true},
      {"_", 0, true},    {"a.b", 1, true},  {"\x7f", 0, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsWordBreak(r.text, r.position), r.expected) << r.text << " at " << r.position;
  }
}

TEST(TextParser, RandomBytesNeverCrash) {
  // A fixed seed gives the same megabyte on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string text(1 << 20, '\0');
  for (char& ch : text) ch = static_cast<char>(rng() % 256);
  TextParser p = StandardParser();
  // Turns on the optional quote and escape handling, so the random bytes reach as many parser
  // states as possible.
  p.escapesInNeutral = p.quotesInNeutral = p.escapesInQuotes = true;
  p.checkKeys[0].allowQuotes = true;
  p.onCheckStop = nullptr;
  Collector c;
  EXPECT_TRUE(ParseText(p, text, &c));
  for (const Found& f : c.words) {
    // Must come before the cast below, which would turn a negative index into a huge number.
    ASSERT_GE(f.index, 0);
    ASSERT_LE(static_cast<size_t>(f.index) + f.word.size(), text.size());
  }
  // Without at least one word the loop above would have checked nothing.
  EXPECT_FALSE(c.words.empty());
}

}  // namespace
}  // namespace wordsift
