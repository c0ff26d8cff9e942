// The text parser on its own: which words it hands over, at which index,
// under keys, escapes, quotes and the neutral flags.
#include "wordsift/text_parser.h"

#include <gtest/gtest.h>

#include "platform/charset.h"

#include <random>
#include <string>
#include <vector>

namespace wordsift {
namespace {

// Parses small texts with callbacks that gather each word and its index, and compares the list
// with the expected one. A Collector travels through ParseText as the untyped object pointer and
// comes back to Collect and StopCheck, so what a parse gathers belongs to that parse alone. Most
// tests start from StandardParser and change a few settings; the table of cases does so through
// Tweak bits. IsWordBreak, which decides where words end, also has a table of its own.
struct Found {
  std::string word;
  int32_t index;
  bool operator==(const Found& o) const { return word == o.word && index == o.index; }
};

// Lets a failed comparison print words as "teh"@0. It sits in the namespace of Found so that
// gtest's printer can find it.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << '"' << f.word << "\"@" << f.index;
}

struct Collector {
  std::vector<Found> words;
  int stopAfterWords = -1;  // -1: never stop
  int stopChecks = 0;
};

// Copies the word, since a view owns nothing. It need not be a piece of the text either: "ab\cd"
// with escapes on yields "abd".
void Collect(std::string_view word, int32_t index, void* object) {
  static_cast<Collector*>(object)->words.push_back({std::string(word), index});
}

bool StopCheck(void* object) {
  auto* c = static_cast<Collector*>(object);
  ++c->stopChecks;
  // The sign is tested first, so -1 never stops, while 0 would stop at the first check, before any
  // word.
  return c->stopAfterWords >= 0 && static_cast<int>(c->words.size()) >= c->stopAfterWords;
}

// Check key { }, ignore key [ ], quote |, escape \, words checked in neutral.
TextParser StandardParser() {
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

std::vector<Found> Parse(const TextParser& parser, std::string_view text) {
  Collector c;
  // ParseText returns true when it reached the end and false when stopped. This collector never
  // asks for a stop, so false is a failure here.
  EXPECT_TRUE(ParseText(parser, text, &c));
  return c.words;
}

// Bits to be combined with |. The first switches off something StandardParser turns on; the others
// switch settings on.
enum Tweak : unsigned {
  kNone = 0,
  kNoNeutralCheck = 1,
  kEscapesInNeutral = 2,
  kQuotesInNeutral = 4,
  kEscapesInQuotes = 8,
  kCheckKeyQuotes = 16,
};

struct Case {
  // Also becomes the gtest name of the case, so it must be unique and hold only letters, digits
  // and underscores.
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
  if (c.tweaks & kCheckKeyQuotes) p.checkKeys[0].allowQuotes = true;
  EXPECT_EQ(Parse(p, c.text), c.expected) << c.text;
}

// An index is the position where the word ended minus the word's length, which is its start only
// when nothing inside it was skipped. "ab\cd" with escapes ends at 5 and gives "abd", so 5 - 3 =
// 2, although the a stands at 0. In "ab{cd}" the word runs on through the key start and ends at 5,
// so 5 - 4 = 1. A closing quote is passed before the word ends: in "|a\bc|" the last word ends at
// 6, hence 4.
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
        // Bytes that are no letter in UTF-8, windows-1252 or windows-1251
        // (an ellipsis, a dash, a guillemet there) break words.
        Case{"NonLetterHighBytesBreakWords",
             kNone,
             "caf\x85s \x96\xbb ok",
             {{"caf", 0}, {"s", 4}, {"ok", 9}}},
        Case{"EmptyText", kNone, "", {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(TextParser, EmptyTextsInListsArePassedOver) {
  TextParser p = StandardParser();
  // The empty entries go in front, so the parser meets them before the real ones. An empty text
  // taken as a delimiter would match at every position.
  p.quotes.insert(p.quotes.begin(), "");
  p.escapes.insert(p.escapes.begin(), "");
  p.escapesInNeutral = p.quotesInNeutral = true;
  // One key lacks its start and the other its end. Since the second is passed over, "<" is a plain
  // separator and "two" is still reported.
  p.checkKeys.insert(p.checkKeys.begin(), ParseKey{"", "}", true, true});
  p.ignoreKeys.insert(p.ignoreKeys.begin(), ParseKey{"<", "", true, true});
  EXPECT_EQ(Parse(p, "one <two> [three] {four}"),
            (std::vector<Found>{{"one", 0}, {"two", 5}, {"four", 19}}));
}

TEST(TextParser, MultiCharacterDelimitersAndFirstMatchingKeyWins) {
  TextParser p = StandardParser();
  p.checkInNeutral = false;
  // Order matters: with "<" first, it would also match at "<!--". The ignore key shares "<" with
  // the second check key, and "b" being reported shows that the check key wins. The empty word at
  // 12 comes from "-->", because the space before it had already ended "tpyo".
  p.checkKeys = {{"<!--", "-->", false, true}, {"<", ">", false, true}};
  p.ignoreKeys = {{"<", ">", false, true}};
  EXPECT_EQ(Parse(p, "x <!-- tpyo --> y <b>"),
            (std::vector<Found>{{"tpyo", 7}, {"", 12}, {"b", 19}}));
}

TEST(TextParser, StopEndsTheParseAtOnce) {
  TextParser p = StandardParser();
  Collector c;
  c.stopAfterWords = 2;
  EXPECT_FALSE(ParseText(p, "one two three four", &c));
  EXPECT_EQ(c.words, (std::vector<Found>{{"one", 0}, {"two", 4}}));

  // Without a stop the check is asked at every position and on both sides
  // of every word.
  Collector all;
  EXPECT_TRUE(ParseText(p, "ab cd", &all));
  // Five characters plus two checks for each of two words, 9 in all.
  EXPECT_EQ(all.stopChecks, 5 + 2 * 2);
}

TEST(TextParser, NoStopCallbackRunsToTheEnd) {
  TextParser p = StandardParser();
  p.onCheckStop = nullptr;
  EXPECT_EQ(Parse(p, "a b"), (std::vector<Found>{{"a", 0}, {"b", 2}}));
}

TEST(IsWordBreak, Table) {
  // An apostrophe or hyphen joins only with a letter or digit on both sides; at either end of the
  // text, or beside another hyphen, it breaks.
  struct Row {
    const char* text;
    size_t position;
    bool expected;
  } rows[] = {
      {"a'b", 1, false}, {"'ab", 0, true},  {"ab'", 2, true},  {"a-1", 1, false},
      {"a--b", 1, true}, {"7'x", 1, false}, {"x", 0, false},   {"Z", 0, false},
      {"5", 0, false},   {" ", 0, true},    {"_", 0, true},    {"a.b", 1, true},
      {"\x7f", 0, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsWordBreak(r.text, r.position), r.expected) << r.text << " at " << r.position;
  }
  // Beyond ASCII, in the system code page: letters join words, other
  // characters break them (rows the code page cannot hold are passed over).
  struct WideRow {
    const char* utf8;  // the text
    // Given as text because the byte offset depends on the code page: an e with acute accent
    // before the position is 2 bytes in UTF-8 but 1 in windows-1252.
    const char* before;  // the text before the position
    bool expected;
  } wide[] = {
      {"\xC3\xA9", "", false},          {"a'\xC3\xA9", "a", false},
      {"\xC3\xA9'", "\xC3\xA9", true},  {"\xC2\xAB", "", true},
      {"a\xE2\x80\x99" "b", "a", false}, {"\xE2\x80\x99" "b", "", true},
      {"\xD0\xB4", "", false},           {"\xC2\xA0", "", true},
  };
  for (const WideRow& r : wide) {
    bool lossy = false;
    const std::string text = platform::Utf8ToSystem(r.utf8, &lossy);
    if (lossy) continue;
    const size_t at = platform::Utf8ToSystem(r.before).size();
    EXPECT_EQ(IsWordBreak(text, at), r.expected) << r.utf8 << " at " << at;
  }
}

// The words of texts beyond ASCII in several charsets: whole words of
// letters (and marks), U+2019 joining like an apostrophe, other characters
// separating, and every index a byte position in the text as given. Texts a
// charset cannot hold are passed over.
TEST(TextParser, WordsBeyondAsciiInEveryCharset) {
  const struct {
    const char* utf8;
    std::vector<const char*> words;  // in order, each found after the one before
  } cases[] = {
      {"Das M\xC3\xA4" "dchn lacht.", {"Das", "M\xC3\xA4" "dchn", "lacht"}},
      {"Her na\xC3\xAFvty shows.", {"Her", "na\xC3\xAFvty", "shows"}},
      {"don\xE2\x80\x99t \xE2\x80\x99tis", {"don\xE2\x80\x99t", "tis"}},
      {"Stra\xC3\x9F" "e\xE2\x80\x94Haus \xC2\xAB" "gro\xC3\x9F\xC2\xBB",
       {"Stra\xC3\x9F" "e", "Haus", "gro\xC3\x9F"}},
      {"\xD0\xAD\xD1\x82\xD0\xBE \xD0\xB4\xD0\xBC \xC2\xAB\xD1\x81\xD1\x82\xD0\xBE\xD0\xB8\xD1\x82\xC2\xBB.",
       {"\xD0\xAD\xD1\x82\xD0\xBE", "\xD0\xB4\xD0\xBC",
        "\xD1\x81\xD1\x82\xD0\xBE\xD0\xB8\xD1\x82"}},
      {"a\xC2\xA0" "b caf\x65\xCC\x81s", {"a", "b", "caf\x65\xCC\x81s"}},
  };
  for (const char* charset : {"utf-8", "windows-1252", "windows-1251", "iso-8859-1", "koi8-r"}) {
    const TextCharset text_charset = TextCharset::Named(charset);
    TextParser p = StandardParser();
    // The parser keeps a pointer, so text_charset has to outlive the parse; it is declared before
    // p for that.
    p.charset = &text_charset;
    for (const auto& c : cases) {
      // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. Loss
      // is left for the caller to judge.
      auto convert = [&](std::string_view utf8, bool* lossy) {
        std::string out;
        EXPECT_TRUE(platform::ConvertCharset(utf8, "utf-8", charset, &out, lossy));
        return out;
      };
      bool lossy = false;
      const std::string text = convert(c.utf8, &lossy);
      if (lossy) continue;
      std::vector<Found> expected;
      size_t from = 0;
      for (const char* w : c.words) {
        const std::string word = convert(w, &lossy);
        // Searching from the end of the previous word keeps the order. "lacht" is expected at 11
        // in windows-1252 but at 12 in UTF-8, where the umlaut takes two bytes.
        const size_t at = text.find(word, from);
        ASSERT_NE(std::string::npos, at) << w;
        expected.push_back({word, static_cast<int32_t>(at)});
        from = at + word.size();
      }
      EXPECT_EQ(expected, Parse(p, text)) << c.utf8 << " in " << charset;
    }
  }
}

TEST(TextParser, RandomBytesNeverCrash) {
  // A fixed seed gives the same megabyte on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string text(1 << 20, '\0');
  for (char& ch : text) ch = static_cast<char>(rng() % 256);
  TextParser p = StandardParser();
  p.escapesInNeutral = p.quotesInNeutral = p.escapesInQuotes = true;
  p.checkKeys[0].allowQuotes = true;
  p.onCheckStop = nullptr;
  Collector c;
  EXPECT_TRUE(ParseText(p, text, &c));
  for (const Found& f : c.words) {
    // Comes before the cast to size_t below, which would turn a negative index into a huge number.
    ASSERT_GE(f.index, 0);
    ASSERT_LE(static_cast<size_t>(f.index) + f.word.size(), text.size());
  }
  // Without any words the loop above would check nothing and still pass.
  EXPECT_FALSE(c.words.empty());
}

}  // namespace
}  // namespace wordsift
