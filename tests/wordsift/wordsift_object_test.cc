// A wordsift object built from its stored settings, through the C++ class.
#include "wordsift/wordsift_object.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/wordsift/wordsift_settings.h"
#include "wordsift/dictionary.h"

namespace wordsift {
namespace {

using wordsift_test::SettingsBuilder;

// A stored maximum of 0 or -5 comes out as 1, while -1 passes through and means no limit. A
// negative minimum comes out as 0, but there is no upper clamp at 100: 150 is kept as it is.
TEST(WordsiftObjectSettings, SuggestionLimitsAreClampedAndGapCostsNegated) {
  struct Row {
    int32_t storedMax, storedMin;
    int16_t maxResults, minRelevance;
  } rows[] = {
      {0, -3, 1, 0},    {-5, 0, 1, 0},    {-1, 50, -1, 50},
      {1, 100, 1, 100}, {2, 150, 2, 150}, {65537, 1, 1, 1},  // 16-bit as stored: 65537 -> 1
  };
  // The object holds a pointer to the dictionary, so the dictionary is declared first and outlives
  // every object made in the loop.
  Dictionary dictionary;
  for (const Row& r : rows) {
    SettingsBuilder s;
    s.MaxResults(r.storedMax).MinRelevance(r.storedMin).GapCosts(10, 2);
    WordsiftObject object(s.data(), &dictionary, {});
    EXPECT_EQ(object.suggestSettings().maxResults, r.maxResults) << r.storedMax;
    EXPECT_EQ(object.suggestSettings().minRelevance, r.minRelevance) << r.storedMin;
    EXPECT_EQ(object.suggestSettings().startGapScore, -10);
    EXPECT_EQ(object.suggestSettings().continueGapScore, -2);
  }
}

// Stored or set, the most extreme costs are clamped before they are negated.
TEST(WordsiftObjectSettings, ExtremeGapCostsAreClamped) {
  // The first two fields are costs, the last two the scores they turn into. A negative cost is
  // legal and becomes a bonus: -7 gives a score of 7. INT32_MIN has no positive counterpart in 32
  // bits, so it has to be brought into range before its sign changes.
  struct Row {
    int32_t start, cont;
    int32_t startScore, continueScore;
  } rows[] = {
      {INT32_MIN, INT32_MAX, kLargestGapCost, -kLargestGapCost},
      {INT32_MAX, INT32_MIN, -kLargestGapCost, kLargestGapCost},
      {-7, 0, 7, 0},
  };
  Dictionary dictionary;
  for (const Row& r : rows) {
    SettingsBuilder s;
    s.GapCosts(r.start, r.cont);
    WordsiftObject stored(s.data(), &dictionary, {});
    // The temporary builder is destroyed at the end of this statement, so the object must take
    // what it needs from the record inside its constructor.
    WordsiftObject set(SettingsBuilder().data(), &dictionary, {});
    set.SetGapCosts(r.start, r.cont);
    for (const WordsiftObject* o : {&stored, &set}) {
      EXPECT_EQ(r.startScore, o->suggestSettings().startGapScore) << r.start;
      EXPECT_EQ(r.continueScore, o->suggestSettings().continueGapScore) << r.cont;
      // Aligning an empty text with three letters takes gap steps alone, one start and two
      // continues, so the extreme scores are added up with no letter score between them.
      o->StrCompare("", "abc");  // no arithmetic overflows
    }
  }
}

// Bit 4 of the flags turns on allowQuotes, also when other bits are set as in 0x10 | 4; the values
// 1 and 2 leave it off. Slot 2 has flags of 0 and closes the check list, so the key in slot 3 is
// not read. The ignore list closes at its untouched slot 2 in the same way.
TEST(WordsiftObjectSettings, KeysEndAtFirstZeroFlagsAndAlwaysAllowEscapes) {
  SettingsBuilder s;
  s.CheckKey(0, "{", "}", 4).CheckKey(1, "<!--", "-->", 1).CheckKey(2, "", "", 0);
  s.CheckKey(3, "(", ")", 4);  // after the end of the list
  s.IgnoreKey(0, "[", "]", 0x10 | 4).IgnoreKey(1, "<", ">", 2);
  Dictionary dictionary;
  WordsiftObject object(s.data(), &dictionary, {});
  const TextParser& p = object.parser();
  ASSERT_EQ(p.checkKeys.size(), 2u);
  EXPECT_EQ(p.checkKeys[0].start, "{");
  EXPECT_EQ(p.checkKeys[0].end, "}");
  EXPECT_TRUE(p.checkKeys[0].allowQuotes);
  EXPECT_EQ(p.checkKeys[1].start, "<!--");
  EXPECT_EQ(p.checkKeys[1].end, "-->");
  EXPECT_FALSE(p.checkKeys[1].allowQuotes);
  ASSERT_EQ(p.ignoreKeys.size(), 2u);
  EXPECT_TRUE(p.ignoreKeys[0].allowQuotes);
  EXPECT_FALSE(p.ignoreKeys[1].allowQuotes);
  // None of the four flag values used above changes allowEscapes.
  for (const auto* list : {&p.checkKeys, &p.ignoreKeys}) {
    for (const ParseKey& k : *list) EXPECT_TRUE(k.allowEscapes);
  }
}

// With all 30 ignore slots in use there is no zero-flags slot to close the list, so the reader has
// to stop by count. The slot after the last one would start at 3896 + 30 * 68 = 5936, where the
// quotes begin.
TEST(WordsiftObjectSettings, AllThirtyKeySlotsAndFullSlotsAreRead) {
  SettingsBuilder s;
  for (int i = 0; i < 30; ++i) s.IgnoreKey(i, "s" + std::to_string(i), "e", 1);
  // A start text has 31 bytes and an end text 33. Texts of just these lengths leave no NUL, so a
  // reader that looked for one would run from the start text on into the end text.
  s.Fill(1856, 31, 'a')
      .Fill(1856 + 31, 33, 'b')
      .CheckKey(0, std::string(31, 'a'), std::string(33, 'b'), 1);
  s.Fill(5936, 9, 'q');  // a quote text without NUL fills its slot
  Dictionary dictionary;
  WordsiftObject object(s.data(), &dictionary, {});
  EXPECT_EQ(object.parser().ignoreKeys.size(), 30u);
  EXPECT_EQ(object.parser().ignoreKeys[29].start, "s29");
  ASSERT_EQ(object.parser().checkKeys.size(), 1u);
  EXPECT_EQ(object.parser().checkKeys[0].start, std::string(31, 'a'));
  EXPECT_EQ(object.parser().checkKeys[0].end, std::string(33, 'b'));
  ASSERT_EQ(object.parser().quotes.size(), 1u);
  EXPECT_EQ(object.parser().quotes[0], std::string(9, 'q'));
}

TEST(WordsiftObjectSettings, FlagsModesQuotesAndEscapesAsStored) {
  SettingsBuilder s;
  s.ContractionMode(2).HyphenMode(7).FlagDoubleWords(true).CheckInNeutral(true);
  s.EscapesInNeutral(false).EscapesInQuotes(true).QuotesInNeutral(true);
  // The text in slot 3 is stored but must not show up in the list, which keeps slots 0 and 1 in
  // their order.
  s.Quote(0, "\"").Quote(1, "''").Quote(3, "never");  // slot 2 empty ends the list
  s.Escape(0, "\\").Escape(1, "^^");
  Dictionary dictionary;
  WordsiftObject object(s.data(), &dictionary, {});
  EXPECT_EQ(object.contractionMode(), 2);
  EXPECT_EQ(object.hyphenMode(), 7);
  EXPECT_TRUE(object.flagDoubleWords());
  const TextParser& p = object.parser();
  EXPECT_TRUE(p.checkInNeutral);
  EXPECT_FALSE(p.escapesInNeutral);
  EXPECT_TRUE(p.escapesInQuotes);
  EXPECT_TRUE(p.quotesInNeutral);
  EXPECT_EQ(p.quotes, (std::vector<std::string>{"\"", "''"}));
  EXPECT_EQ(p.escapes, (std::vector<std::string>{"\\", "^^"}));
  EXPECT_EQ(object.suggestion(), "");
  EXPECT_EQ(object.incorrectWord(), "");
  EXPECT_EQ(object.parseString(), "");
  EXPECT_FALSE(object.ParseInProgress());
}

TEST(WordsiftObjectSettings, StoredBasesAndContractionsJoinTheSharedSets) {
  Dictionary dictionary;
  SettingsBuilder first;
  first.ContractionMode(1).Base(0, "SHOULD").Contraction(0, "'VE");
  SettingsBuilder second;
  second.ContractionMode(1).Base(0, "Could").Contraction(0, "n't").Base(2, "would");
  {
    // Both objects are built before the first check, because each constructor adds its lists to
    // the one dictionary: a can accept "couldn't" only once b has added "Could" and "n't". Case is
    // folded on the way, so "SHOULD" and "'VE" match "should've".
    WordsiftObject a(first.data(), &dictionary, {});
    WordsiftObject b(second.data(), &dictionary, {});
    EXPECT_TRUE(a.IsWordCorrect("should've"));
    EXPECT_TRUE(a.IsWordCorrect("couldn't"));   // b's base, b's ending
    EXPECT_TRUE(b.IsWordCorrect("could've"));   // b's base, a's ending
    EXPECT_FALSE(b.IsWordCorrect("wouldn't"));  // slot 1 empty: would not read
  }
  // The sets keep them after the objects are gone.
  EXPECT_TRUE(dictionary.IsCorrect("should've", 1, 0));
}

TEST(WordsiftObjectSettings, KeyActionsRefuseEmptyTexts) {
  Dictionary dictionary;
  WordsiftObject object(SettingsBuilder().data(), &dictionary, {});
  // A key needs both a start and an end text; with either one empty the call leaves the lists as
  // they were. Passing false as the first argument puts the key in the ignore list, and the last
  // argument becomes its allowQuotes.
  object.AddKey(true, "", ">", true);
  object.AddKey(false, "<", "", true);
  object.AddKey(false, "<", ">", true);
  EXPECT_TRUE(object.parser().checkKeys.empty());
  ASSERT_EQ(object.parser().ignoreKeys.size(), 1u);
  EXPECT_TRUE(object.parser().ignoreKeys[0].allowQuotes);
  object.ResetParseSettings();
  EXPECT_TRUE(object.parser().ignoreKeys.empty());
}

}  // namespace
}  // namespace wordsift
