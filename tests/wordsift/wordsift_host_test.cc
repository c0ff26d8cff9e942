// The wordsift plug-in through our host: routine tables, events, parses,
// corrections, suggestions and background loads, as an application sees
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/charset.h"
#include "tests/wordsift/random_words.h"
#include "tests/wordsift/wordsift_settings.h"
#include "tests/support/files.h"

namespace {

using wordsift_test::SettingsBuilder;

// Routine codes.
enum Condition {
  // Codes 0, 1, 2 and 5 are asked through Condition. The others name events: handlers register for
  // them with OnCondition and RaisedCount counts them, though Condition answers for them too.
  kIsIgnoredCond = 0,
  kIsCorrectCond = 1,
  kParseInProgressCond = 2,
  kOnCorrection = 3,
  kIsLoading = 4,
  kLoadingInBackgroundCond = 5,
  kOnIncorrectWord = 6,
  kOnParseDone = 7,
  kOnParseAborted = 8,
};
enum Action {
  // Action numbers go to the host as plain integers, and the fault test expects them in the log
  // text, such as "stopped action 5" for kAddWord. Renumbering here would make tests call a
  // different routine. The list skips 13 and 15.
  kListSuggestions = 0,
  kLoadWordList = 1,
  kLoadInBackground = 2,
  kSaveNul = 3,
  kSaveLines = 4,
  kAddWord = 5,
  kRemoveWord = 6,
  kIgnoreWord = 7,
  kUnignoreWord = 8,
  kRelevanceLimits = 9,
  kGapCosts = 10,
  kModes = 11,
  kAddBase = 12,
  kAddContraction = 14,
  kAutoParse = 16,
  kResume = 17,
  kStop = 18,
  kCorrect = 19,
  kAddIgnoreKey = 20,
  kAddCheckKey = 21,
  kAddEscape = 22,
  kAddQuote = 23,
  kNeutralSettings = 24,
  kResetParseSettings = 25,
};
enum Expression {
  // Expressions return a host::Value that is either a number or a text. kSuggestion,
  // kIncorrectWord and kParseStr give text; the tests read the others through Value::number.
  kContractionMode = 0,
  kMaxResults = 1,
  kRelevanceResults = 2,
  kStrCompare = 3,
  kSuggestion = 4,
  kLoadingPercentage = 5,
  kIncorrectWord = 6,
  kIncorrectIndex = 7,
  kIncorrectLen = 8,
  kParseStr = 9,
};

// Upper bound for a wait, in milliseconds. The tests assert on WaitUntil's result, so an event
// that fails to come shows as a failure and not as a hang.
constexpr uint32_t kWaitMs = 20000;

// ASSERT_TRUE returns from this helper alone, so after a failed write the calling test runs on
// with the failure already recorded.
void WriteFile(const std::string& path, const std::string& content) {
  ASSERT_TRUE(test_support::WriteFile(path, content)) << path;
}

// One reported word with its place in bytes. The index refers to the text as it was handed to the
// parse, not to the corrected one: in "quik teh fox tehh" the last word is reported at 13 even
// after "quick" has made the text one byte longer.
struct Report {
  std::string word;
  int32_t index;
  int32_t length;
  bool operator==(const Report& o) const {
    return word == o.word && index == o.index && length == o.length;
  }
};
// Lets gtest print a mismatching report as "teh"@0/3 and not as raw bytes. It has to stay in
// Report's namespace to be found.
std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << '"' << r.word << "\"@" << r.index << "/" << r.length;
}

// One object with a handler on "On incorrect word" that records the report,
// runs the test's reaction (Resume by default) and counts the end events.
class Watched {
 public:
  // The handlers capture this, so a Watched must stay where it was built; moving it would leave
  // them writing to the old address.
  explicit Watched(std::unique_ptr<host::Object> object) : object_(std::move(object)) {
    // The report is recorded before the reaction runs, so onReport and a WaitUntil on reports
    // already see the new entry.
    object_->OnCondition(kOnIncorrectWord, [this](host::Object& o) {
      reports.push_back({o.Expression(kIncorrectWord).text, o.Expression(kIncorrectIndex).number,
                         o.Expression(kIncorrectLen).number});
      inProgressAtReport.push_back(o.Condition(kParseInProgressCond) != 0);
      // A parse stands still after a report until Resume or Stop. A test that sets onReport takes
      // over that duty; if it calls neither, Parse runs into its timeout.
      if (onReport) {
        onReport(o);
      } else {
        o.Action(kResume);
      }
    });
    object_->OnCondition(kOnParseDone, [this](host::Object& o) {
      inProgressAtEnd = o.Condition(kParseInProgressCond) != 0;
    });
    object_->OnCondition(kOnParseAborted, [this](host::Object& o) {
      inProgressAtEnd = o.Condition(kParseInProgressCond) != 0;
    });
  }

  host::Object& operator*() { return *object_; }
  host::Object* operator->() { return object_.get(); }
  // Destroys the object ahead of the Watched. Afterwards the operators and Ended have nothing to
  // work on and must not be used.
  void reset() { object_.reset(); }

  // A parse ends with either Done or Aborted, so the sum counts ended parses whichever way they
  // went. It grows over the object's life, which is why Parse compares it with an earlier value.
  int Ended() const {
    return object_->RaisedCount(kOnParseDone) + object_->RaisedCount(kOnParseAborted);
  }

  // Starts a parse and pumps events until it has ended.
  bool Parse(const std::string& text) {
    // Taken before the action, so ends of earlier parses don't satisfy the wait: on a second parse
    // before is 1 and the wait lasts until Ended() gives 2. An aborted parse also returns true;
    // false means the time ran out.
    int before = Ended();
    object_->Action(kAutoParse, {text});
    return object_->WaitUntil([&] { return Ended() > before; }, kWaitMs);
  }

  std::vector<Report> reports;
  // Gets one entry per report, in step with reports until a test clears that vector alone.
  std::vector<bool> inProgressAtReport;
  // Starts true, so that a false seen later proves an end event ran and found the parse no longer
  // in progress.
  bool inProgressAtEnd = true;
  // Empty or nullptr means the default reaction, a plain Resume. Tests set it back to nullptr to
  // let a later parse run through.
  std::function<void(host::Object&)> onReport;

 private:
  // Declared last and so destroyed first: the handlers write to the vectors and call onReport
  // above, which must still exist while the object shuts down.
  std::unique_ptr<host::Object> object_;
};

// Gives each test its own plug-in. The dictionary belongs to the plug-in and is shared by its
// objects, so a word loaded through one object checks in another, while modes and parse settings
// stay with the object. Tests that need an empty dictionary midway reset plugin_ and create it
// again.
class WordsiftHost : public ::testing::Test {
 protected:
  void SetUp() override { plugin_ = std::make_unique<host::Plugin>(host::PluginPath("wordsift")); }
  // Objects are locals of the test body and are gone by now. Tests that reset plugin_ themselves
  // keep the same order by scoping their objects to a block or a loop turn.
  void TearDown() override { plugin_.reset(); }

  std::unique_ptr<host::Object> NewObject(const SettingsBuilder& s = SettingsBuilder()) {
    return plugin_->CreateObject(s.bytes());
  }

  // The standard parse settings: check key { }, ignore key [ ], quote |,
  // escape \, words checked in neutral.
  static SettingsBuilder ParseSettings() {
    SettingsBuilder s;
    s.CheckKey(0, "{", "}", 1).IgnoreKey(0, "[", "]", 1).Quote(0, "|").Escape(0, "\\");
    // Makes words outside the keys count as well. For "teh {wrold} jkl" this reports teh, wrold
    // and jkl; with the flag off wrold alone is left.
    s.CheckInNeutral(true);
    return s;
  }

  // Loads `words` (a word-list file's content) on the host's thread.
  void LoadWords(host::Object& object, const std::string& words) {
    // Named after the running test so that tests don't overwrite one another's lists. A second
    // call within the same test reuses the file, which is fine because the load has finished when
    // Action returns.
    std::string path = std::string("wordsift_host_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    WriteFile(path, words);
    object.Action(kLoadWordList, {path});
  }

  std::unique_ptr<host::Plugin> plugin_;
};

// ---- Conditions, settings actions and expressions ----

TEST_F(WordsiftHost, IgnoreListConditionIsAlwaysFalseButIgnoredWordsAreCorrect) {
  auto o = NewObject();
  EXPECT_EQ(o->Condition(kIsCorrectCond, {"foo"}), 0);
  // Ignored with a capital and a full stop, then checked as "foo" and "FOO!" and removed as "foo":
  // case and punctuation at the end play no part in the match.
  o->Action(kIgnoreWord, {"Foo."});
  EXPECT_EQ(o->Condition(kIsIgnoredCond, {"foo"}), 0);
  EXPECT_NE(o->Condition(kIsCorrectCond, {"foo"}), 0);
  EXPECT_NE(o->Condition(kIsCorrectCond, {"FOO!"}), 0);
  o->Action(kUnignoreWord, {"foo"});
  EXPECT_EQ(o->Condition(kIsCorrectCond, {"foo"}), 0);
}

TEST_F(WordsiftHost, EventConditionsAreTrueAndStateConditionsStartFalse) {
  auto o = NewObject();
  // These codes are events, but an application can also evaluate them as conditions, and then they
  // must answer true or the event's actions would not run.
  for (int c : {kOnCorrection, kIsLoading, kOnIncorrectWord, kOnParseDone, kOnParseAborted}) {
    EXPECT_NE(o->Condition(c), 0) << c;
  }
  EXPECT_EQ(o->Condition(kParseInProgressCond), 0);
  EXPECT_EQ(o->Condition(kLoadingInBackgroundCond), 0);
}

TEST_F(WordsiftHost, RelevanceLimitsAction) {
  // min and max are what the action gets, the other two what the expressions read back. From {-5,
  // 0} come 0 and 1: a negative minimum is raised to 0 and a maximum of 0 to 1. A maximum of -7
  // also becomes 1, but -1 is kept, and a minimum of 150 is not cut to 100.
  struct Row {
    int32_t min, max;
    int32_t minRelevance, maxResults;
  } rows[] = {{-5, 0, 0, 1}, {150, -1, 150, -1}, {0, 1, 0, 1}, {30, 5, 30, 5}, {100, -7, 100, 1}};
  auto o = NewObject();
  for (const Row& r : rows) {
    // Sets both limits at once, so no row depends on the one before it.
    o->Action(kRelevanceLimits, {r.min, r.max});
    EXPECT_EQ(o->Expression(kRelevanceResults).number, r.minRelevance) << r.min;
    EXPECT_EQ(o->Expression(kMaxResults).number, r.maxResults) << r.max;
    EXPECT_FALSE(o->Expression(kMaxResults).isText);
  }
}

TEST_F(WordsiftHost, ModesActionSetsContractionAndHyphenModes) {
  auto o = NewObject();
  LoadWords(*o, "well known could");
  o->Action(kAddContraction, {"n't"});
  // With the default modes neither a hyphenated word nor a contraction is taken apart, though
  // well, known, could and n't are all present.
  EXPECT_EQ(o->Condition(kIsCorrectCond, {"well-known"}), 0);
  EXPECT_EQ(o->Condition(kIsCorrectCond, {"couldn't"}), 0);
  // The first argument is the contraction mode, the second the hyphen mode. Now "well-known"
  // passes as well + known and "couldn't" as could + n't.
  o->Action(kModes, {2, 7});
  EXPECT_EQ(o->Expression(kContractionMode).number, 2);
  EXPECT_NE(o->Condition(kIsCorrectCond, {"well-known"}), 0);
  EXPECT_NE(o->Condition(kIsCorrectCond, {"couldn't"}), 0);
  o->Action(kModes, {0x1FF, 0});  // low byte 0xFF, read back sign-extended
  EXPECT_EQ(o->Expression(kContractionMode).number, -1);
  EXPECT_EQ(o->Condition(kIsCorrectCond, {"well-known"}), 0);
}

TEST_F(WordsiftHost, EachObjectChecksWithItsOwnModes) {
  auto hyphens = NewObject(SettingsBuilder().HyphenMode(1));
  auto plain = NewObject();
  // Loaded through plain but found by hyphens too, as the dictionary is shared. That leaves the
  // hyphen mode as the difference between the two answers.
  LoadWords(*plain, "well known");
  // Checking by turns would expose a mode that stayed behind in the shared dictionary from the
  // other object's last check; a single round could miss it.
  for (int round = 0; round < 3; ++round) {
    EXPECT_NE(hyphens->Condition(kIsCorrectCond, {"well-known"}), 0);
    EXPECT_EQ(plain->Condition(kIsCorrectCond, {"well-known"}), 0);
  }
}

TEST_F(WordsiftHost, StrCompareWithGapCosts) {
  auto o = NewObject(SettingsBuilder().GapCosts(1, 1));
  // Replaces the costs of 1 and 1 given at creation; the percentages below hold for 10 and 2.
  o->Action(kGapCosts, {10, 2});
  // The order of the texts matters. The figures fit 5 points a matching letter, a gap costing 10
  // and 2 more for each further letter, and a division by 5 points a letter of the second text:
  // helo/hello is (20 - 10) / 25 = 40%, hello/helo (20 - 10) / 20 = 50%, and an empty first text
  // against abc -(10 + 2 + 2) / 15 = -93%. An empty second text gives 0.
  struct Row {
    const char* first;
    const char* second;
    int32_t percent;
  } rows[] = {{"helo", "hello", 40},
              {"hello", "helo", 50},
              {"hello", "hello", 100},
              {"", "abc", -93},
              {"abc", "", 0}};
  for (const Row& r : rows) {
    host::Value v = o->Expression(kStrCompare, {r.first, r.second});
    EXPECT_FALSE(v.isText);
    EXPECT_EQ(v.number, r.percent) << r.first << " / " << r.second;
  }
  EXPECT_EQ(o->parameterOverruns(), 0);
}

TEST_F(WordsiftHost, TextExpressionsAreEmptyTextsBeforeAnythingIsSet) {
  auto o = NewObject();
  for (int e : {kSuggestion, kIncorrectWord, kParseStr}) {
    host::Value v = o->Expression(e);
    EXPECT_TRUE(v.isText) << e;
    // An unset text must arrive as a real empty string, not as a null pointer, since the host
    // reads it as text.
    EXPECT_FALSE(v.nullText) << e;
    EXPECT_EQ(v.text, "") << e;
  }
  for (int e : {kLoadingPercentage, kIncorrectIndex, kIncorrectLen}) {
    host::Value v = o->Expression(e);
    EXPECT_FALSE(v.isText) << e;
    EXPECT_EQ(v.number, 0) << e;
  }
}

// Every text result is the host's own copy: it keeps its characters where
// it is while the plug-in's texts it came from change (other suggestions,
// corrections, new parses, new words), under ASan.
TEST_F(WordsiftHost, TextResultsAreCopiesThatOutliveTheirSource) {
  Watched o(NewObject(ParseSettings()));
  LoadWords(*o, "hello help halo hull world");
  struct Kept {
    const char* address;
    std::string text;
  };
  std::vector<Kept> kept;
  // Stores the address the host was given together with a copy of the characters, so the last loop
  // can compare the two. The ASSERT leaves this lambda alone; a skipped entry is caught by the
  // count further down.
  auto keep = [&](host::Object& obj, int expression) {
    host::Value v = obj.Expression(expression);
    ASSERT_TRUE(v.isText) << expression;
    // For a text result v.number holds its 32-bit address. Going through uint32_t first keeps an
    // address with the top bit set from being sign-extended when it is widened to a 64-bit
    // pointer.
    kept.push_back({reinterpret_cast<const char*>(static_cast<uintptr_t>(
                        static_cast<uint32_t>(v.number))),
                    v.text});
  };
  o->OnCondition(kOnCorrection, [&](host::Object& obj) { keep(obj, kSuggestion); });
  o->Action(kListSuggestions, {"Helo"});
  o.onReport = [&](host::Object& obj) {
    keep(obj, kIncorrectWord);
    keep(obj, kParseStr);
    obj.Action(kCorrect, {"fixed"});
    // Read again after the correction, so both the old and the new parse text are kept and the old
    // one has to survive the change.
    keep(obj, kParseStr);
    obj.Action(kResume);
  };
  ASSERT_TRUE(o.Parse("{wrold zzzz} hello help"));
  keep(*o, kParseStr);
  // Three suggestions for Helo (hello, halo, hull), three texts for each of the two reports wrold
  // and zzzz, and the final parse text make 10.
  ASSERT_EQ(3u + 3 * 2 + 1, kept.size());
  // What they came from changes again.
  o->Action(kListSuggestions, {"Hul"});
  o.onReport = [](host::Object& obj) {
    obj.Action(kCorrect, {"x"});
    obj.Action(kResume);
  };
  ASSERT_TRUE(o.Parse("{qqqq} other text"));
  o->Action(kAddWord, {"wrold"});
  o->Action(kRemoveWord, {"hello"});
  o->Action(kResetParseSettings);
  // Reads through the old addresses. A text that was freed trips ASan here, and one that was
  // overwritten fails the comparison.
  for (const Kept& k : kept) EXPECT_EQ(k.text, std::string(k.address));
}

// ---- Suggestions ----

TEST_F(WordsiftHost, SuggestionsRaiseOnCorrectionOncePerText) {
  auto o = NewObject();
  LoadWords(*o, "hello help halo hull zebra");
  std::vector<std::string> seen;
  o->OnCondition(kOnCorrection,
                 [&](host::Object& obj) { seen.push_back(obj.Expression(kSuggestion).text); });
  o->Action(kListSuggestions, {"Helo"});
  // Only helo's sound-code bucket (hello, halo, hull) is searched; best
  // first (halo 80%, hull 55%, hello 50%), each in the case of the word.
  EXPECT_EQ(seen, (std::vector<std::string>{"Halo", "Hull", "Hello"}));
  // After the action the expression still holds the last suggestion raised, which is the weakest
  // and not the best.
  EXPECT_EQ(o->Expression(kSuggestion).text, "Hello");

  size_t all = seen.size();
  seen.clear();
  // A limit of one result leaves just the best match, halo. The word is now lower case, and so is
  // the suggestion.
  o->Action(kRelevanceLimits, {0, 1});
  o->Action(kListSuggestions, {"helo"});
  EXPECT_EQ(seen, std::vector<std::string>{"halo"});

  seen.clear();
  o->Action(kRelevanceLimits, {150, -1});  // nothing reaches more than 100
  o->Action(kListSuggestions, {"helo"});
  o->Action(kListSuggestions, {"qqqq"});  // no stored word has its sound code
  EXPECT_TRUE(seen.empty());
  // RaisedCount is not reset by seen.clear(): three events from the first call and one from the
  // limited call make 4, and the last two calls add none.
  EXPECT_EQ(o->RaisedCount(kOnCorrection), static_cast<int>(all) + 1);
}

// ---- Parsing ----

TEST_F(WordsiftHost, ParseReportsIncorrectWordsInKeysAndNeutral) {
  Watched o(NewObject(ParseSettings()));
  LoadWords(*o, "known");
  ASSERT_TRUE(o.Parse("teh {wrold} [tagg] jkl known 2004"));
  // tagg is skipped inside the ignore key, known is in the list and 2004 passes as a number. The
  // indexes count from the start of the whole text, keys included, so wrold after "teh {" is at 5.
  EXPECT_EQ(o.reports, (std::vector<Report>{{"teh", 0, 3}, {"wrold", 5, 5}, {"jkl", 19, 3}}));
  for (bool inProgress : o.inProgressAtReport) EXPECT_TRUE(inProgress);
  EXPECT_EQ(o->RaisedCount(kOnParseDone), 1);
  EXPECT_EQ(o->RaisedCount(kOnParseAborted), 0);
  EXPECT_FALSE(o.inProgressAtEnd);  // the Done events see the parse ended
  EXPECT_EQ(o->Expression(kParseStr).text, "teh {wrold} [tagg] jkl known 2004");
}

TEST_F(WordsiftHost, NeutralSettingsActionChangesTheNextParse) {
  Watched o(NewObject(ParseSettings()));
  // The first of the five values switches checking outside the keys, so teh and jkl go unreported
  // while wrold inside its key still is.
  o->Action(kNeutralSettings, {0, 0, 0, 0, 0});
  ASSERT_TRUE(o.Parse("teh {wrold} jkl"));
  EXPECT_EQ(o.reports, (std::vector<Report>{{"wrold", 5, 5}}));
  o.reports.clear();
  // The second value turns on escapes outside the keys. The backslash and the character after it
  // then drop out of the word, and ab\cd is checked as abd.
  o->Action(kNeutralSettings, {1, 1, 0, 0, 0});
  ASSERT_TRUE(o.Parse("ab\\cd"));
  // The index is the word's end less its length: the text ends at 5 and abd has 3 characters,
  // which gives 2 although the a stands at 0. With an escape inside a word, index and length don't
  // span what was written.
  EXPECT_EQ(o.reports, (std::vector<Report>{{"abd", 2, 3}}));
}

TEST_F(WordsiftHost, KeyQuoteAndEscapeActionsBuildTheParser) {
  Watched o(NewObject());
  o->Action(kAddCheckKey, {"{", "}", 0, 1});
  o->Action(kAddIgnoreKey, {"<", ">", 1, 0});
  o->Action(kAddIgnoreKey, {"", ">", 1, 0});  // refused
  o->Action(kAddQuote, {"|"});
  o->Action(kAddEscape, {"\\"});
  EXPECT_EQ(o->parameterOverruns(), 0);
  // The } between the two | signs does not close the check key, so y and b are still reported. xx
  // is not, as this object leaves neutral text unchecked. In c\qd the escape removes q, and cd
  // ending at 31 gets index 31 - 2 = 29.
  ASSERT_TRUE(o.Parse("xx {a title=|x}y| b} <zz> {c\\qd}"));
  EXPECT_EQ(
      o.reports,
      (std::vector<Report>{
          {"a", 4, 1}, {"title", 6, 5}, {"x", 13, 1}, {"y", 16, 1}, {"b", 18, 1}, {"cd", 29, 2}}));
  o.reports.clear();
  o->Action(kResetParseSettings);
  ASSERT_TRUE(o.Parse("{abc}"));
  EXPECT_TRUE(o.reports.empty());  // no keys, nothing checked in neutral
}

TEST_F(WordsiftHost, CorrectionsShiftLaterCorrections) {
  Watched o(NewObject(ParseSettings()));
  LoadWords(*o, "the quick fox");
  // Correcting quik to quick lengthens the text by one, so teh, reported at 5, now stands at 6.
  // The plug-in must add up such shifts itself, because the handler gets indexes of the original
  // text.
  o.onReport = [](host::Object& obj) {
    std::string word = obj.Expression(kIncorrectWord).text;
    obj.Action(kCorrect, {word == "quik" ? "quick" : "the"});
    obj.Action(kResume);
  };
  ASSERT_TRUE(o.Parse("quik teh fox tehh"));
  EXPECT_EQ(o.reports, (std::vector<Report>{{"quik", 0, 4}, {"teh", 5, 3}, {"tehh", 13, 4}}));
  EXPECT_EQ(o->Expression(kParseStr).text, "quick the fox the");
  // After the end a correction changes nothing.
  o->Action(kCorrect, {"xyz"});
  EXPECT_EQ(o->Expression(kParseStr).text, "quick the fox the");
}

// Texts beyond ASCII in the application's code page (UTF-8 on Linux, the
// ANSI code page under Windows): a whole word reported at its byte index
// and length, and its correction replacing exactly its bytes. Rows the code
// page cannot hold are passed over.
TEST_F(WordsiftHost, CorrectionsReplaceWholeWordsBeyondAscii) {
  // The literals are split after an accent where the next letter is a hex digit: without the
  // split, \xA4 followed by dc would be read as one long escape. No split is needed in front of
  // the v of "vety".
  const struct {
    const char* list;  // UTF-8 word list
    const char* text;
    const char* before;  // the text before the reported word
    const char* reported;
    const char* replacement;
    const char* corrected;
  } rows[] = {
      {"Das lacht M\xC3\xA4" "dchen", "Das M\xC3\xA4" "dchn lacht.", "Das ", "M\xC3\xA4" "dchn",
       "M\xC3\xA4" "dchen", "Das M\xC3\xA4" "dchen lacht."},
      {"Her shows na\xC3\xAFvety", "Her na\xC3\xAFvty shows.", "Her ", "na\xC3\xAFvty",
       "na\xC3\xAFvety", "Her na\xC3\xAFvety shows."},
      {"\xD0\xAD\xD1\x82\xD0\xBE \xD1\x81\xD1\x82\xD0\xBE\xD0\xB8\xD1\x82 \xD0\xB4\xD0\xBE\xD0\xBC",
       "\xD0\xAD\xD1\x82\xD0\xBE \xD0\xB4\xD0\xBC \xD1\x81\xD1\x82\xD0\xBE\xD0\xB8\xD1\x82.",
       "\xD0\xAD\xD1\x82\xD0\xBE ", "\xD0\xB4\xD0\xBC", "\xD0\xB4\xD0\xBE\xD0\xBC",
       "\xD0\xAD\xD1\x82\xD0\xBE \xD0\xB4\xD0\xBE\xD0\xBC \xD1\x81\xD1\x82\xD0\xBE\xD0\xB8\xD1\x82."},
  };
  int rows_run = 0;
  for (const auto& r : rows) {
    bool lossy = false;
    const std::string text = platform::Utf8ToSystem(r.text, &lossy);
    // Where a character has no place in the code page, text and expectation would both be altered,
    // so the row proves nothing.
    if (lossy) continue;
    ++rows_run;
    const std::string reported = platform::Utf8ToSystem(r.reported);
    const std::string replacement = platform::Utf8ToSystem(r.replacement);
    Watched o(NewObject(ParseSettings()));
    LoadWords(*o, r.list);
    o.onReport = [&](host::Object& obj) {
      obj.Action(kCorrect, {replacement});
      obj.Action(kResume);
    };
    ASSERT_TRUE(o.Parse(text));
    // Measured after conversion, since index and length are in bytes of the code page. In UTF-8
    // the three Cyrillic letters and the space before the reported word take 7 bytes, so it is at
    // index 7 with length 4.
    const int32_t index = static_cast<int32_t>(platform::Utf8ToSystem(r.before).size());
    EXPECT_EQ(o.reports, (std::vector<Report>{
                             {reported, index, static_cast<int32_t>(reported.size())}}))
        << r.text;
    EXPECT_EQ(o->Expression(kParseStr).text, platform::Utf8ToSystem(r.corrected)) << r.text;
  }
  // Keeps the test from passing with nothing checked if the conversion refused all rows.
  EXPECT_GE(rows_run, 1);
}

// Checks and suggestions beyond ASCII through the routines: every case of a
// listed word checks, the fragments of a list cut at its accents do not,
// and a word the code page cannot show is never suggested (it still
// checks).
TEST_F(WordsiftHost, ChecksAndSuggestionsBeyondAscii) {
  auto o = NewObject();
  LoadWords(*o, "R\xC3\xA4uber M\xC3\xA4" "dchen Madchens \xD0\xB4\xD0\xBE\xD0\xBC");
  auto system = [](const char* utf8, bool* lossy) { return platform::Utf8ToSystem(utf8, lossy); };
  // The first four are listed words in other cases, accented capitals included. The last four are
  // pieces that would be accepted as words if the list had been cut at its non-ASCII bytes.
  const struct {
    const char* word;
    bool correct;
  } checks[] = {
      {"M\xC3\xA4" "dchen", true}, {"M\xC3\x84" "DCHEN", true}, {"r\xC3\xA4" "uber", true},
      {"\xD0\x94\xD0\x9E\xD0\x9C", true}, {"ber", false}, {"dchen", false}, {"uber", false},
      {"M", false},
  };
  for (const auto& c : checks) {
    bool lossy = false;
    const std::string word = system(c.word, &lossy);
    if (lossy) continue;
    EXPECT_EQ(o->Condition(kIsCorrectCond, {word}) != 0, c.correct) << c.word;
  }
  std::vector<std::string> seen;
  o->OnCondition(kOnCorrection,
                 [&](host::Object& obj) { seen.push_back(obj.Expression(kSuggestion).text); });
  o->Action(kListSuggestions, {"Madchen"});
  bool lossy = false;
  const std::string accented = system("M\xC3\xA4" "dchen", &lossy);
  // Has to stop the test here, because seen[0] is read next.
  ASSERT_FALSE(seen.empty());
  if (!lossy) {
    EXPECT_EQ(seen[0], accented);
  } else {
    // Not in the code page: never suggested, and the others take its place.
    EXPECT_EQ(seen[0], "Madchens");
    // A question mark would show that a word had lost a character in the conversion and was
    // suggested all the same.
    for (const std::string& s : seen) EXPECT_EQ(std::string::npos, s.find('?')) << s;
  }
  // A word must not be suggested twice, for instance under two stored spellings that look the same
  // to the application.
  for (const std::string& s : seen) EXPECT_EQ(1, std::count(seen.begin(), seen.end(), s)) << s;
}

TEST_F(WordsiftHost, CorrectionOutsideTheTextChangesNothing) {
  Watched o(NewObject(ParseSettings()));
  o.onReport = [](host::Object& obj) {
    obj.Action(kCorrect, {"b"});
    // zzzzzz is reported at 3 with length 6. The first correction puts one letter in place of six,
    // a shift of -5, so the same report now points at 3 - 5 = -2 and the second correction is
    // dropped.
    obj.Action(kCorrect, {"c"});  // same report again: now before the text's start
    obj.Action(kResume);
  };
  LoadWords(*o, "aa");
  ASSERT_TRUE(o.Parse("aa zzzzzz"));
  EXPECT_EQ(o->Expression(kParseStr).text, "aa b");
}

TEST_F(WordsiftHost, DoubleWords) {
  Watched o(NewObject(ParseSettings().FlagDoubleWords(true)));
  LoadWords(*o, "the that");
  ASSERT_TRUE(o.Parse("the the that that The the"));
  // Only the second "the" is reported. "that that" is let through, and "The the" differs in case
  // and does not count as a repeat.
  EXPECT_EQ(o.reports, (std::vector<Report>{{"the", 4, 3}}));
  // A new parse compares its first word with the last word of the one before.
  o.reports.clear();
  // The word remembered for the comparison outlives the parse, so this first "the" is a repeat of
  // the one that ended the previous text. "end" is reported for not being in the list.
  ASSERT_TRUE(o.Parse("the end"));
  EXPECT_EQ(o.reports, (std::vector<Report>{{"the", 0, 3}, {"end", 4, 3}}));
}

// While a report waits, the parse reads on; what the handler changes before
// its Resume (words, the ignore list, modes, the double-word flag) applies to
// every word after the report, however far the parse has read.
TEST_F(WordsiftHost, HandlerChangesApplyToTheWordsAfterTheReport) {
  std::string later;
  // With the settings unchanged each round yields two reports, aa-bb and zork. 300 rounds leave
  // the parse plenty to read ahead while the first report waits, so answers worked out too early
  // would show in the counts.
  for (int i = 0; i < 300; ++i) later += " aa-bb known zork the the";
  struct Case {
    const char* name;
    int action;  // -1 for none
    host::Arguments arguments;
    size_t reports;  // in all: the first "xx" and the words reported after it
  };
  // The counts are the one "xx" plus 300 rounds. Adding or ignoring zork leaves aa-bb, splitting
  // hyphens leaves zork, removing known adds a third report a round, and so does the repeated
  // "the" once double words are flagged.
  const Case cases[] = {
      {"nothing changes", -1, {}, 1 + 300 * 2},
      {"zork added", kAddWord, {"zork"}, 1 + 300},
      {"zork ignored", kIgnoreWord, {"zork"}, 1 + 300},
      {"hyphens split", kModes, {0, 1}, 1 + 300},
      {"known removed", kRemoveWord, {"known"}, 1 + 300 * 3},
      {"double words flagged", kNeutralSettings, {1, 0, 0, 0, 1}, 1 + 300 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin_.reset();  // the last user gone: the next plug-in makes a fresh dictionary
    plugin_ = std::make_unique<host::Plugin>(host::PluginPath("wordsift"));
    Watched o(NewObject(ParseSettings()));
    LoadWords(*o, "aa bb known the");
    bool first = true;
    o.onReport = [&](host::Object& obj) {
      // The change is made once, at "xx" and before its Resume, so the 300 rounds after it must
      // all follow the new state.
      if (first && c.action >= 0) obj.Action(c.action, c.arguments);
      first = false;
      obj.Action(kResume);
    };
    ASSERT_TRUE(o.Parse("xx" + later));
    ASSERT_EQ(c.reports, o.reports.size());
    EXPECT_EQ("xx", o.reports[0].word);
    EXPECT_EQ(o->RaisedCount(kOnParseDone), 1);
  }
}

TEST_F(WordsiftHost, StopDuringTheWaitAbortsAndAStopStandsAgainstResume) {
  for (bool resumeAfterStop : {false, true}) {
    Watched o(NewObject(ParseSettings()));
    o.onReport = [&](host::Object& obj) {
      obj.Action(kStop);
      // A Resume that comes after Stop in the same handler must not bring the parse back to life;
      // both turns of the loop expect the same outcome.
      if (resumeAfterStop) obj.Action(kResume);
    };
    ASSERT_TRUE(o.Parse("aaa bbb ccc"));
    EXPECT_EQ(o.reports, (std::vector<Report>{{"aaa", 0, 3}}));
    EXPECT_EQ(o->RaisedCount(kOnParseAborted), 1);
    EXPECT_EQ(o->RaisedCount(kOnParseDone), 0);
    EXPECT_FALSE(o.inProgressAtEnd);
    // Nothing more comes, and a new parse starts normally.
    o->Pump(50);
    EXPECT_EQ(o.reports.size(), 1u);
    o.onReport = nullptr;
    ASSERT_TRUE(o.Parse("ddd"));
    EXPECT_EQ(o.reports.size(), 2u);
    EXPECT_EQ(o->RaisedCount(kOnParseDone), 1);
  }
}

TEST_F(WordsiftHost, StopWhileTheParseRunsAbortsIt) {
  Watched o(NewObject(ParseSettings()));
  LoadWords(*o, "word");
  std::string text;
  for (int i = 0; i < 1000000; ++i) text += "word ";
  // The one wrong word stands behind 5,000,000 bytes of correct ones. If zzz were reported, the
  // parse would have run to its end despite the Stop sent right after the start.
  o->Action(kAutoParse, {text + "zzz"});
  o->Action(kStop);
  ASSERT_TRUE(o->WaitUntil([&] { return o.Ended() == 1; }, kWaitMs));
  o->Pump(20);
  EXPECT_EQ(o->RaisedCount(kOnParseAborted), 1);
  EXPECT_EQ(o->RaisedCount(kOnParseDone), 0);
  EXPECT_TRUE(o.reports.empty());
  EXPECT_EQ(o->Condition(kParseInProgressCond), 0);
}

// At file scope because the hook RecordBox is a plain function with no object of its own to write
// to.
std::string lastBoxText, lastBoxTitle;
void RecordBox(const char* text, const char* title) {
  lastBoxText = text;
  lastBoxTitle = title;
}

TEST_F(WordsiftHost, SecondAutoParseShowsTheMessageBoxAndChangesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "the DLL shows a real message box, which waits for a click";
#endif
  plugin_->SetMessageBoxHook(RecordBox);
  Watched o(NewObject(ParseSettings()));
  // Without a Resume the parse stays in progress, which holds the state for the second AutoParse
  // steady and needs no timing.
  o.onReport = [](host::Object&) {};  // leave the parse waiting
  o->Action(kAutoParse, {"aaa bbb"});
  ASSERT_TRUE(o->WaitUntil([&] { return !o.reports.empty(); }, kWaitMs));
  o->Action(kAutoParse, {"other text"});
  EXPECT_EQ(lastBoxText, "Error: AutoParse already running");
  EXPECT_EQ(lastBoxTitle, "Razududovu Object");
  EXPECT_EQ(o->Expression(kParseStr).text, "aaa bbb");
  EXPECT_NE(o->Condition(kParseInProgressCond), 0);
  o.onReport = nullptr;
  // The waiting report was raised under the empty reaction, so it needs this Resume from outside.
  // The default reaction then resumes after bbb, which makes two reports.
  o->Action(kResume);
  ASSERT_TRUE(o->WaitUntil([&] { return o.Ended() == 1; }, kWaitMs));
  EXPECT_EQ(o.reports.size(), 2u);
  plugin_->SetMessageBoxHook(nullptr);
}

TEST_F(WordsiftHost, ParseActionsWithoutAParseChangeNothing) {
  Watched o(NewObject(ParseSettings()));
  o->Action(kStop);
  o->Action(kCorrect, {"x"});
  o->Action(kResume);
  EXPECT_EQ(o->Expression(kParseStr).text, "");
  ASSERT_TRUE(o.Parse("zzz"));  // an earlier Stop does not abort a new parse
  EXPECT_EQ(o->RaisedCount(kOnParseDone), 1);
  // An empty text is still a parse: it has to end with Done and without a report, or an
  // application waiting for the event would hang.
  ASSERT_TRUE(o.Parse(""));
  EXPECT_EQ(o->RaisedCount(kOnParseDone), 2);
  EXPECT_EQ(o.reports.size(), 1u);
}

TEST_F(WordsiftHost, DestroyingAnObjectStopsItsParse) {
  // While the parse waits for a Resume, and while it is busy with a long text.
  for (bool waiting : {true, false}) {
    Watched o(NewObject(ParseSettings()));
    LoadWords(*o, "word");
    o.onReport = [](host::Object&) {};
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "word ";
    // With zzz in front the parse stops at once and waits; with zzz at the end it is busy reading
    // a million bytes when the object goes.
    o->Action(kAutoParse, {waiting ? "zzz " + text : text + "zzz"});
    if (waiting) {
      ASSERT_TRUE(o->WaitUntil([&] { return !o.reports.empty(); }, kWaitMs));
    }
    o.reset();  // joins the parse thread; no event comes for the gone object
  }
}

TEST_F(WordsiftHost, BadInputNeverCrashes) {
  Watched o(NewObject(ParseSettings().EscapesInNeutral(true).QuotesInNeutral(true)));
  o->Action(kLoadWordList, {"/nonexistent/dir/words.txt"});
  o->Action(kLoadInBackground, {"/nonexistent/dir/words.txt"});
  // The load of a missing file must still clear its flag, and it raises no progress event.
  ASSERT_TRUE(o->WaitUntil([&] { return o->Condition(kLoadingInBackgroundCond) == 0; }, kWaitMs));
  EXPECT_EQ(o->RaisedCount(kIsLoading), 0);
  o->Action(kSaveNul, {"/nonexistent/dir/out.txt"});
  std::string high;
  // Starts at 1 because a zero byte would end the text. The run also contains the braces,
  // brackets, quote and escape characters, so the parses further down go through keys, quotes and
  // escapes in odd orders.
  for (int i = 1; i < 256; ++i) high += static_cast<char>(i);
  o->Action(kAddWord, {high});
  o->Action(kAddWord, {""});
  o->Action(kIgnoreWord, {high});
  o->Action(kListSuggestions, {high});
  o->Action(kListSuggestions, {""});
  o->Expression(kStrCompare, {high, high});
  o->Expression(kStrCompare, {std::string(3000, 'a'), std::string(2000, 'b')});
  for (int action : {kListSuggestions, kLoadWordList, kSaveNul, kAddWord, kRemoveWord, kIgnoreWord,
                     kUnignoreWord, kAddBase, kAddContraction, kCorrect, kAddQuote, kAddEscape}) {
    o->Action(action, {""});
  }
  o->Action(kAddCheckKey, {"", "", 0, 0});
  o->Condition(kIsCorrectCond, {""});
  o->Expression(kStrCompare, {"", ""});
  std::string text;
  for (int i = 0; i < 2000; ++i) text += high;
  ASSERT_TRUE(o.Parse(text));
  // Ends on an escape character with nothing after it, so the parser must not look for a following
  // character past the end.
  ASSERT_TRUE(o.Parse(text + "\\"));
  EXPECT_GT(o.reports.size(), 0u);
  EXPECT_EQ(o->RaisedCount(kOnParseDone), 2);
}

// ---- Word lists ----

TEST_F(WordsiftHost, BackgroundLoadReportsProgressAndFeedsEveryObject) {
  auto loader = NewObject();
  auto other = NewObject();
  std::vector<int> percentages;
  loader->OnCondition(kIsLoading, [&](host::Object& o) {
    percentages.push_back(o.Expression(kLoadingPercentage).number);
  });
  WriteFile("wordsift_host_letters.txt", std::string(10000, 'a'));
  loader->Action(kLoadInBackground, {"wordsift_host_letters.txt"});
  ASSERT_TRUE(loader->WaitUntil(
      [&] { return loader->Condition(kLoadingInBackgroundCond) == 0 && percentages.size() >= 3; },
      kWaitMs));
  loader->Pump(20);
  EXPECT_EQ(percentages.size(), 3u);
  EXPECT_EQ(percentages.back(), 100);
  EXPECT_EQ(loader->Expression(kLoadingPercentage).number, 100);
  // Progress goes to the object that asked for the load, and the other one keeps 0%, yet the
  // loaded word checks in both through the shared dictionary.
  EXPECT_EQ(other->RaisedCount(kIsLoading), 0);
  EXPECT_EQ(other->Expression(kLoadingPercentage).number, 0);
  EXPECT_NE(other->Condition(kIsCorrectCond, {std::string(10000, 'a')}), 0);
}

// A save replaces a longer old file whole; a target it cannot replace (a
// folder) stays as it was, with no temporary file left beside it.
TEST_F(WordsiftHost, SavesReplaceWholeOrLeaveWhatStood) {
  struct Case {
    int action;
    std::string written;
  };
  // One format ends a word with a zero byte, the other with CR LF. The explicit length 6 keeps the
  // zero byte, which a plain literal would lose on its way into std::string.
  const Case cases[] = {{kSaveNul, std::string("alpha\0", 6)}, {kSaveLines, "alpha\r\n"}};
  auto o = NewObject();
  LoadWords(*o, "alpha");
  const std::filesystem::path dir = "wordsift_host_saves";
  // Clears what an interrupted earlier run may have left, as a stray file would upset the listing
  // below.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "taken");
  for (const Case& c : cases) {
    const std::string target = (dir / "list.txt").string();
    // Far longer than the new content, so a save that wrote over the old file without cutting it
    // would leave x's at the end.
    WriteFile(target, std::string(5000, 'x'));
    o->Action(c.action, {target});
    EXPECT_EQ(test_support::ReadFile(target), c.written) << c.action;
    o->Action(c.action, {(dir / "taken").string()});
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken")) << c.action;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order. A temporary file left by the failed save would
    // appear as a third name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"list.txt", "taken"})) << c.action;
  }
  std::filesystem::remove_all(dir);
}

// A second background load, from another object, while one runs is ignored:
// no flag, no progress, none of its words. The first load is one that takes
// a while; the case counts only when it still runs after the second action
// (so it ran throughout), and is tried again with a fresh dictionary when a
// busy machine let it finish first.
TEST_F(WordsiftHost, BackgroundLoadWhileOneRunsIsIgnored) {
  // Writes i as four base-26 letters, lowest first: 27 gives "longerwordbbaa". 26^4 is 456,976, so
  // the 400,000 words are all different.
  auto word = [](int i) {
    std::string w = "longerword";
    for (int k = 0; k < 4; ++k, i /= 26) w += static_cast<char>('a' + i % 26);
    return w;
  };
  std::string list;
  for (int i = 0; i < 400000; ++i) list += word(i) + "\n";
  WriteFile("wordsift_host_long_load.txt", list);
  WriteFile("wordsift_host_other_load.txt", "ignoredlistword\n");
  bool overlapped = false;
  for (int attempt = 0; attempt < 5 && !overlapped; ++attempt) {
    plugin_.reset();  // a fresh dictionary each time
    plugin_ = std::make_unique<host::Plugin>(host::PluginPath("wordsift"));
    auto loader = NewObject();
    auto other = NewObject();
    loader->Action(kLoadInBackground, {"wordsift_host_long_load.txt"});
    other->Action(kLoadInBackground, {"wordsift_host_other_load.txt"});
    // Asked after the second action: if the first load is still running now, it was running when
    // the second one was requested.
    overlapped = loader->Condition(kLoadingInBackgroundCond) != 0;
    EXPECT_EQ(other->Condition(kLoadingInBackgroundCond), 0);
    ASSERT_TRUE(
        loader->WaitUntil([&] { return loader->Condition(kLoadingInBackgroundCond) == 0; }, kWaitMs));
    loader->Pump(20);
    other->Pump(20);
    if (!overlapped) continue;
    EXPECT_GT(loader->RaisedCount(kIsLoading), 0);
    EXPECT_EQ(other->RaisedCount(kIsLoading), 0);
    EXPECT_EQ(other->Expression(kLoadingPercentage).number, 0);
    // The last word of the long list shows that the first load ran to its end undisturbed.
    EXPECT_NE(other->Condition(kIsCorrectCond, {word(399999)}), 0);
    EXPECT_EQ(other->Condition(kIsCorrectCond, {"ignoredlistword"}), 0);
  }
  EXPECT_TRUE(overlapped) << "the long load never ran across the second action";
}

TEST_F(WordsiftHost, SavedListLoadsBackIntoAFreshDictionary) {
  for (int action : {kSaveNul, kSaveLines}) {
    std::string path = "wordsift_host_saved_" + std::to_string(action) + ".txt";
    {
      auto o = NewObject();
      LoadWords(*o, "alpha beta gamma");
      o->Action(kAddWord, {"delta"});
      o->Action(kRemoveWord, {"beta"});
      o->Action(action, {path});
    }
    plugin_.reset();  // EndApp: the dictionary goes
    plugin_ = std::make_unique<host::Plugin>(host::PluginPath("wordsift"));
    auto o = NewObject();
    // Shows that the dictionary is empty, so the words found below can only come from the saved
    // file.
    EXPECT_EQ(o->Condition(kIsCorrectCond, {"alpha"}), 0);
    o->Action(kLoadWordList, {path});
    for (const char* w : {"alpha", "gamma", "delta"}) {
      EXPECT_NE(o->Condition(kIsCorrectCond, {w}), 0) << w << " " << action;
    }
    EXPECT_EQ(o->Condition(kIsCorrectCond, {"beta"}), 0);
  }
}

// A background load, a running parse and checks from the host's thread, all
// at once, on two objects sharing the one dictionary.
TEST_F(WordsiftHost, StressBackgroundLoadParseAndChecksAtOnce) {
  WriteFile("wordsift_host_stress.txt", wordsift_test::RandomWordList(300000));

  Watched parser(NewObject(ParseSettings().HyphenMode(1)));
  auto loader = NewObject(SettingsBuilder().ContractionMode(2));
  LoadWords(*parser, "alpha beta gamma delta well known");
  std::string text;
  // Turns divisible by 7 add a wrong word in a check key, the others correct words and an ignored
  // one. For 20,000 turns that makes (20000 + 6) / 7 = 2858 reports, the figure checked at the
  // end.
  for (int i = 0; i < 20000; ++i) text += i % 7 == 0 ? "{zqxj} " : "alpha [b] well-known ";
  int progress = 0;
  loader->OnCondition(kIsLoading, [&](host::Object&) { ++progress; });

  loader->Action(kLoadInBackground, {"wordsift_host_stress.txt"});
  parser->Action(kAutoParse, {text});
  int checks = 0;
  // Goes on until both the parse and the load are over, so checks from this thread overlap with
  // each of them.
  while (parser.Ended() == 0 || loader->Condition(kLoadingInBackgroundCond) != 0) {
    ASSERT_NE(parser->Condition(kIsCorrectCond, {"gamma"}), 0);
    ASSERT_EQ(loader->Condition(kIsCorrectCond, {"zqxjzqxjq"}), 0);
    loader->Action(kListSuggestions, {"gama"});
    // The parse needs this pump to move on: its reports reach the handler here, and the handler's
    // Resume releases it.
    parser->Pump(1);
    loader->Pump(0);
    // Bounds the loop by turns, so a parse or load that does not finish fails the test.
    ASSERT_LT(++checks, 1000000);
  }
  loader->Pump(20);
  EXPECT_EQ(parser->RaisedCount(kOnParseDone), 1);
  EXPECT_EQ(parser.reports.size(), (20000u + 6) / 7);
  EXPECT_GT(progress, 0);
  EXPECT_EQ(loader->Expression(kLoadingPercentage).number, 100);
  EXPECT_EQ(parser->Expression(kParseStr).text, text);
}

// ---- Failures inside the routines ----

// Out of memory (std::bad_alloc) or an impossible size (std::length_error)
// deep inside each family of routines, injected with the plug-in's fault
// switch: nothing reaches the host, the parse thread ends its parse as
// stopped, and the object keeps working once the fault is gone.
TEST_F(WordsiftHost, FailuresInsideRoutinesNeverReachTheHost) {
  // Numbers handed to FaultSwitch to choose where the failure is raised: storing words, checking
  // and comparing them, or parsing.
  enum Site { kWordStore = 4, kWordCheck = 5, kTextParser = 6 };
  struct Case {
    const char* name;
    uint32_t site;
    std::function<void(Watched& o)> run;    // with the fault armed
    std::function<void(Watched& o)> check;  // after it, disarmed
    // A format for snprintf holding a piece of the expected line. A %s stands for the error's
    // text; entries without one ignore the extra argument.
    const char* logged;                     // the debug log's line
  };
  // Used both with the fault armed and after it. A failed load must still clear its loading flag,
  // or the wait would time out.
  auto loadInBackground = [](Watched& o) {
    o->Action(kLoadInBackground, {"wordsift_host_fault_list.txt"});
    EXPECT_TRUE(
        o->WaitUntil([&] { return o->Condition(kLoadingInBackgroundCond) == 0; }, kWaitMs));
  };
  const Case cases[] = {
      {"add word", kWordStore, [](Watched& o) { EXPECT_EQ(0, o->Action(kAddWord, {"zebra"})); },
       [](Watched& o) {
         // The failed add must leave nothing half stored; the same call then has to work on the
         // same object.
         EXPECT_EQ(0, o->Condition(kIsCorrectCond, {"zebra"}));
         o->Action(kAddWord, {"zebra"});
         EXPECT_EQ(1, o->Condition(kIsCorrectCond, {"zebra"}));
       },
       "An unexpected error (%s) stopped action 5"},
      {"load a list", kWordStore, [this](Watched& o) { LoadWords(*o, "alpha beta gamma\n"); },
       [this](Watched& o) {
         // Words loaded before the fault are still there, so a failed load doesn't cost the
         // dictionary what it already held.
         EXPECT_EQ(1, o->Condition(kIsCorrectCond, {"hello"}));
         LoadWords(*o, "alpha beta gamma\n");
         EXPECT_EQ(1, o->Condition(kIsCorrectCond, {"gamma"}));
       },
       "Not enough memory to load the word list wordsift_host_"},
      {"background load", kWordStore, loadInBackground,
       [&](Watched& o) {
         EXPECT_EQ(0, o->Condition(kIsCorrectCond, {"gamma"}));
         loadInBackground(o);
         EXPECT_EQ(1, o->Condition(kIsCorrectCond, {"gamma"}));
       },
       "Not enough memory to load the word list wordsift_host_fault_list.txt"},
      {"check", kWordCheck, [](Watched& o) { EXPECT_EQ(0, o->Condition(kIsCorrectCond, {"hello"})); },
       [](Watched& o) { EXPECT_EQ(1, o->Condition(kIsCorrectCond, {"hello"})); },
       "An unexpected error (%s) stopped condition 1"},
      {"suggestions", kWordCheck, [](Watched& o) { o->Action(kListSuggestions, {"Helo"}); },
       [](Watched& o) {
         EXPECT_EQ(0, o->RaisedCount(kOnCorrection));
         o->Action(kListSuggestions, {"Helo"});
         EXPECT_EQ(3, o->RaisedCount(kOnCorrection));
       },
       "An unexpected error (%s) stopped action 0"},
      {"compare", kWordCheck,
       [](Watched& o) {
         host::Value v = o->Expression(kStrCompare, {"hello", "hello"});
         EXPECT_FALSE(v.isText);
         // A failed expression still answers with its usual type, the number 0, so the host
         // doesn't take it for a text address.
         EXPECT_EQ(0, v.number);
       },
       [](Watched& o) { EXPECT_EQ(100, o->Expression(kStrCompare, {"hello", "hello"}).number); },
       "An unexpected error (%s) stopped expression 3"},
      {"parse", kTextParser,
       [](Watched& o) {
         o->Action(kAutoParse, {"{hello wrold}"});
         EXPECT_TRUE(o->WaitUntil([&] { return o.Ended() > 0; }, kWaitMs));
       },
       [](Watched& o) {
         // The failure ends the parse with Aborted and clears the in-progress flag. If it left the
         // flag set, the next Parse would be turned away as already running.
         EXPECT_EQ(1, o->RaisedCount(kOnParseAborted));
         EXPECT_FALSE(o.inProgressAtEnd);
         EXPECT_TRUE(o.Parse("{hello wrold}"));
         EXPECT_EQ(1, o->RaisedCount(kOnParseDone));
         ASSERT_EQ(1u, o.reports.size());
         EXPECT_EQ("wrold", o.reports[0].word);
       },
       "The parse stopped on an unexpected error"},
      {"checks of a parse", kWordCheck,
       [](Watched& o) {
         o->Action(kAutoParse, {"{hello wrold}"});
         EXPECT_TRUE(o->WaitUntil([&] { return o.Ended() > 0; }, kWaitMs));
       },
       [](Watched& o) {
         EXPECT_EQ(1, o->RaisedCount(kOnParseAborted));
         EXPECT_TRUE(o.Parse("{hello wrold}"));
         EXPECT_EQ(1, o->RaisedCount(kOnParseDone));
       },
       "The parse stopped on an unexpected error"},
  };
  // The plug-in's debug log: the e-mail plug-in's file, in the working
  // folder on Linux.
  const std::string log = "c:\\MailDgb.txt";
  // Written once, up front; the background cases read this file while the fault is armed and again
  // afterwards.
  WriteFile("wordsift_host_fault_list.txt", "alpha beta gamma\n");
  for (uint32_t kind : {0u, 1u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (kind == 0 ? " (bad_alloc)" : " (length_error)"));
      plugin_.reset();
      plugin_ = std::make_unique<host::Plugin>(host::PluginPath("wordsift"));
      Watched o(NewObject(ParseSettings()));
      LoadWords(*o, "hello help halo hull zebra");
      // Leaves zebra unknown, which the "add word" case needs to tell a failed add from a
      // successful one.
      o->Action(kRemoveWord, {"zebra"});
      // Removes the old log, so that a line found afterwards was written by this case.
      std::remove(log.c_str());
      // Armed after the setup, because the fault would hit the loading of the base words too.
      plugin_->FaultSwitch(c.site, 0, 1000000, kind);
      c.run(o);
      // Returns how often the fault was hit and disarms it in the same call, so it has to come
      // before check, whose calls must succeed. Zero hits would mean the case tested nothing.
      EXPECT_GT(plugin_->FaultSwitch(0, 0, 0, 0), 0u);  // the fault point was reached
      c.check(o);
      char line[200];
      // Builds the line for this kind of error. The length_error carries the text "fault switch",
      // while bad_alloc gives its own name.
      std::snprintf(line, sizeof line, c.logged, kind == 0 ? "std::bad_alloc" : "fault switch");
      EXPECT_NE(std::string::npos, test_support::ReadFile(log).find(line))
          << line << " in: " << test_support::ReadFile(log);
    }
  }
}

}  // namespace
