/*
 * Checks what Dictionary::IsCorrect accepts as words, bases, contractions and ignored words are
 * added and removed. The tests build their own Dictionary, so nothing carries over between them,
 * and many run a table of cases through ExpectChecks. Queries are normalised before lookup while
 * AddWord keeps its text as given, and several tests turn on that difference. The later tests
 * compare the store with a plain model set, check words from two threads while the store changes,
 * and feed in very large inputs.
 */
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/wordsift_core/test_files.h"
#include "wordsift/dictionary.h"

namespace wordsift {
namespace {

// word is a borrowed pointer: rows built from a temporary's c_str() hold good only until the
// ExpectChecks call ends. contractionMode is signed so that a row can pass -1.
struct CheckCase {
  const char* word;
  int8_t contractionMode;
  uint8_t hyphenMode;
  bool correct;
};

void ExpectChecks(Dictionary* dictionary, const std::vector<CheckCase>& cases) {
  // EXPECT rather than ASSERT lets the remaining rows run after a failure. The modes are cast to
  // int for printing because 8-bit integers stream as characters.
  for (const CheckCase& c : cases) {
    EXPECT_EQ(c.correct, dictionary->IsCorrect(c.word, c.contractionMode, c.hyphenMode))
        << c.word << " contraction mode " << int(c.contractionMode) << " hyphen mode "
        << int(c.hyphenMode);
  }
}

TEST(WordCheckTest, CaseAndPunctuationDoNotMatter) {
  Dictionary d;
  d.AddWord("Hello");
  d.AddWord("world");
  // "?!" loses both characters in normalisation and is judged like the empty text, which is wrong
  // here.
  ExpectChecks(&d, {{"Hello", 0, 0, true},
                    {"HELLO", 0, 0, true},
                    {"hello.", 0, 0, true},
                    {"\"World!\"", 0, 0, true},
                    {"hell", 0, 0, false},
                    {"helloworld", 0, 0, false},
                    {"", 0, 0, false},
                    {"?!", 0, 0, false}});
}

// One plural s: cats, not catss.
TEST(WordCheckTest, TrailingSAfterACorrectWord) {
  Dictionary d;
  d.AddWord("cat");
  // Only one s comes off, and the rest must be stored: catss leaves cats, which is correct but not
  // stored, so it fails. In hyphen mode the rule applies to each part, and a lone s leaves nothing
  // to look up.
  ExpectChecks(&d, {{"cats", 0, 0, true},
                    {"catss", 0, 0, false},
                    {"catsss", 0, 0, false},
                    {"cats-cats", 0, 1, true},
                    {"catss-cats", 0, 1, false},
                    {"CATS", 0, 0, true},
                    {"cas", 0, 0, false},
                    {"s", 0, 0, false},
                    {"scat", 0, 0, false}});
  // With s itself stored, ss passes as s plus one plural s, but sss leaves ss, which is not
  // stored.
  d.AddWord("s");
  ExpectChecks(&d, {{"s", 0, 0, true}, {"ss", 0, 0, true}, {"sss", 0, 0, false}});
}

TEST(WordCheckTest, HyphenMode) {
  Dictionary d;
  d.AddWord("well");
  d.AddWord("known");
  // With a nonzero mode (1 and 7 behave alike here) each part between hyphens must be correct by
  // itself. A hyphen at either end leaves an empty part, which fails.
  ExpectChecks(&d, {{"well-known", 1, 1, true},
                    {"well-knowns", 0, 7, true},
                    {"well-known-well", 0, 1, true},
                    {"-known", 0, 1, false},
                    {"well-", 0, 1, false},
                    {"well-kown", 0, 1, false},
                    {"well-known", 0, 0, false}});
  d.AddWord("well-known");  // stored whole: correct without hyphen mode
  ExpectChecks(&d, {{"well-known", 0, 0, true}, {"Well-Known", 0, 0, true}});
}

TEST(WordCheckTest, ContractionModes) {
  Dictionary d;
  d.AddWord("could");
  d.AddWord("should");
  d.AddBase("Should");
  d.AddContraction("'ve");
  d.AddContraction("N'T");
  // Mode 1 wants the front part in the base list, mode 2 accepts a front part that is a correct
  // word. The ending 've starts at the apostrophe but n't starts one letter before it, so both
  // cuts matter: should + 've, should + n't. Bases and contractions match whatever case they were
  // added in.
  ExpectChecks(&d, {
                       {"shouldn't", 0, 0, false},
                       {"should've", 0, 0, false},
                       {"should've", 1, 0, true},
                       {"shouldn't", 1, 0, true},
                       {"Shouldn't", 1, 0, true},
                       {"couldn't", 1, 0, false},
                       {"couldn't", 2, 0, true},
                       {"could've", 2, 0, true},
                       {"coulds've", 2, 0, true},  // b1 "coulds" is correct by the s rule
                       {"xyzn't", 2, 0, false},
                       {"should'nt", 2, 0, false},
                       // Any value other than 0 and 2 acts as 1.
                       {"couldn't", 7, 0, false},
                       {"shouldn't", 7, 0, true},
                       {"couldn't", -1, 0, false},
                       {"shouldn't", -1, 0, true},
                   });
}

TEST(WordCheckTest, LeadingApostropheUsesTheFirstSplitOnly) {
  Dictionary d;
  d.AddContraction("'tis");
  // Nothing stands before the apostrophe, so the front part is empty: it is not in the base list
  // for mode 1 and not a correct word for mode 2.
  ExpectChecks(&d, {{"'tis", 1, 0, false}, {"'tis", 2, 0, false}, {"'", 2, 0, false}});
  d.AddBase("");  // the empty base before the apostrophe
  ExpectChecks(&d, {{"'tis", 1, 0, true}, {"'tis", 0, 0, false}});
}

TEST(WordCheckTest, IgnoreListAcceptsInEveryMode) {
  Dictionary d;
  d.IgnoreWord("Foo.");
  ExpectChecks(&d, {{"foo", 0, 0, true}, {"FOO", 1, 0, true}, {"foo", 2, 1, true}});
  EXPECT_TRUE(d.IsIgnored("foo"));
  d.UnignoreWord("bar");  // absent: nothing changes
  d.IgnoreWord("foo");    // present: nothing changes
  EXPECT_TRUE(d.IsCorrect("foo"));
  // One removal is enough although foo was ignored twice, so the list keeps no repeats. The
  // argument is normalised too.
  d.UnignoreWord("FOO!");
  EXPECT_FALSE(d.IsCorrect("foo"));
  EXPECT_FALSE(d.IsIgnored("foo"));
}

TEST(WordCheckTest, ModesStayWithTheLastCheck) {
  Dictionary d;
  d.AddWord("could");
  d.AddContraction("n't");
  // could is a stored word but no base, so only mode 2 accepts this. That makes the result of the
  // later call without modes show which mode is in force.
  EXPECT_TRUE(d.IsCorrect("couldn't", 2, 1));
  EXPECT_EQ(2, d.contractionMode());
  EXPECT_EQ(1, d.hyphenMode());
  EXPECT_TRUE(d.IsCorrect("couldn't"));  // uses the modes of the last check
  d.SetModes(0, 0);
  EXPECT_FALSE(d.IsCorrect("couldn't"));
}

TEST(WordCheckTest, WordStoredWithPunctuationIsNotFoundButKept) {
  Dictionary d;
  d.AddWord("Hello!");
  // The query is cut down to hello while the stored text keeps its mark, so even the identical
  // spelling misses. The word can still be listed and found by sound.
  ExpectChecks(&d, {{"hello", 0, 0, false}, {"Hello!", 0, 0, false}});
  EXPECT_EQ(std::vector<std::string>{"Hello!"}, d.StoredWords());
  EXPECT_EQ(std::vector<std::string>{"Hello!"}, d.PhoneticBucket(PhoneticKey("Hello!")));
}

TEST(WordCheckTest, StoredTextIsFoundWhenItsBucketIsThatOfItsNormalForm) {
  // 0xBE (-66) at position 4 and '!' (33) at position 5 add -66*16 + 33*32 = 0,
  // so the raw text lies in the bucket of abcd and normalises to abcd.
  const std::string raw = "abcd\xbe!";
  // The rest of the test depends on this collision, so it stops here if the hash changes.
  ASSERT_EQ(ExactHash("abcd"), ExactHash(raw));
  Dictionary d;
  d.AddWord(raw);
  // Here the mark adds 33*16 = 528 with no high byte to cancel it.
  d.AddWord("abce!");  // another bucket than abce's
  EXPECT_TRUE(d.IsCorrect("abcd"));
  EXPECT_TRUE(d.IsCorrect("ABCDs"));
  EXPECT_FALSE(d.IsCorrect("abce"));
  d.RemoveWord(raw);  // normalised to abcd, which is not stored as such
  EXPECT_TRUE(d.IsCorrect("abcd"));
  d.AddWord("abcd");  // already correct: not stored
  // The two are raw and abce!.
  EXPECT_EQ(2u, d.WordCount());
}

TEST(WordCheckTest, LongWordsAreMatchedExactly) {
  Dictionary d;
  const std::string long_word = "antidisestablishmentarianism";
  d.AddWord(long_word);
  d.AddWord("Internationalisation");
  // The near misses differ in the last letter, lack it, or differ by one letter inside, so
  // comparing only a leading piece would show up. The form cut to end in s also tries the plural
  // rule, which leaves a text that is not stored.
  ExpectChecks(&d, {{long_word.c_str(), 0, 0, true},
                    {"Antidisestablishmentarianisms", 0, 0, true},
                    {"antidisestablishmentarianisn", 0, 0, false},
                    {"antidisestablishmentarianis", 0, 0, false},
                    {"internationalisation", 0, 0, true},
                    {"internationalization", 0, 0, false},
                    {"abcdefghij", 0, 0, false},
                    {"abcdefghijk", 0, 0, false}});
  d.RemoveWord("internationalisation");  // stored with a capital: stays
  d.RemoveWord(long_word);
  EXPECT_FALSE(d.IsCorrect(long_word));
  EXPECT_TRUE(d.IsCorrect("internationalisation"));
}

// Stored words of every length around the packed-key limits, made of every
// kind of byte a normalised word holds; each one-byte change, cut or
// extension of them is checked against a plain set (with the trailing-s rule).
TEST(WordCheckTest, EveryNearMissOfAStoredWordIsJudgedByItsText) {
  const std::string alphabet = "az09'-ms";
  std::set<std::string> stored;
  Dictionary d;
  // The model of the expected answer: stored as it stands, or stored once a single final s is
  // removed.
  std::function<bool(const std::string&)> correct = [&](const std::string& w) {
    if (stored.count(w) != 0) return true;
    return !w.empty() && w.back() == 's' && stored.count(w.substr(0, w.size() - 1)) != 0;
  };
  for (size_t length = 1; length <= 14; ++length) {
    for (size_t variant = 0; variant < alphabet.size(); ++variant) {
      std::string w;
      // The step 5 shares no factor with the 8 characters, so a word runs through all of them
      // before repeating. Variant 0 at length 5 gives a-0s'.
      for (size_t i = 0; i < length; ++i) w += alphabet[(i * 5 + variant) % alphabet.size()];
      d.AddWord(w);  // stored unless already correct
      // Mirrors AddWord's own skipping, or the two sets would drift apart. At length 2, variant 2
      // gives 0s, already correct as 0 plus s, so neither side stores it.
      if (!correct(w)) stored.insert(w);
    }
  }
  int checked = 0;
  for (const std::string& w : std::set<std::string>(stored)) {
    // For a one-letter word both cuts give the empty text, which the model calls incorrect.
    std::vector<std::string> near{w + "a", w + "-", w.substr(1), w.substr(0, w.size() - 1)};
    for (size_t i = 0; i < w.size(); ++i) {
      for (char c : alphabet) {
        std::string v = w;
        v[i] = c;
        near.push_back(v);
      }
    }
    for (const std::string& v : near) {
      ASSERT_EQ(correct(v), d.IsCorrect(v, 0, 0)) << v << " near " << w;
      ++checked;
    }
  }
  // Guards against a sweep that checks almost nothing. 99 words are stored and each gives 4 + 8 *
  // length checks, 6284 in all.
  EXPECT_GT(checked, 5000);
}

TEST(WordCheckTest, DigitsAreCheckedOnlyAgainstTheStore) {
  Dictionary d;
  EXPECT_FALSE(d.IsCorrect("2004"));
  d.AddWord("2004");
  EXPECT_TRUE(d.IsCorrect("2004"));
  EXPECT_FALSE(d.IsCorrect("2005"));
}

TEST(WordCheckTest, AddWordSkipsWordsAlreadyCorrect) {
  Dictionary d;
  d.AddWord("cat");
  d.AddWord("cat");
  d.AddWord("CAT");
  d.AddWord("cats");
  // An ignored word counts as correct, so adding dog afterwards stores nothing.
  d.IgnoreWord("dog");
  d.AddWord("dog");
  EXPECT_EQ(std::vector<std::string>{"cat"}, d.StoredWords());
  d.AddWord("Cow");
  EXPECT_EQ(wordsift_test::Sorted({"Cow", "cat"}), wordsift_test::Sorted(d.StoredWords()));
}

TEST(WordCheckTest, RemoveWord) {
  Dictionary d;
  d.AddWord("Paris");
  d.AddWord("cat");
  d.RemoveWord("Paris");  // stored with a capital: the normalised word does not match
  EXPECT_TRUE(d.IsCorrect("paris"));
  d.RemoveWord("CAT!");
  EXPECT_FALSE(d.IsCorrect("cat"));
  // Removal must clear the sound bucket as well as the exact lookup.
  EXPECT_TRUE(d.PhoneticBucket(PhoneticKey("cat")).empty());
  EXPECT_EQ(std::vector<std::string>{"Paris"}, d.StoredWords());
  d.RemoveWord("absent");
  d.RemoveWord("");
  EXPECT_EQ(1u, d.WordCount());
}

TEST(WordCheckTest, RemoveWordUsesTheFirst48Characters) {
  Dictionary d;
  const std::string long_word(60, 'x'), prefix(48, 'x');
  d.AddWord(long_word);
  d.RemoveWord(long_word);
  EXPECT_TRUE(d.IsCorrect(long_word));
  d.AddWord(prefix);
  // The argument is cut to 48 characters before the search, so the 60-letter word can't be removed
  // by its own text.
  d.RemoveWord(long_word);  // removes the 48-character word
  EXPECT_FALSE(d.IsCorrect(prefix));
  EXPECT_TRUE(d.IsCorrect(long_word));
  EXPECT_EQ(PhoneticKey(long_word), PhoneticKey(prefix));
  // Both words share this sound bucket, so this shows that the right one was taken out.
  EXPECT_EQ(std::vector<std::string>{long_word}, d.PhoneticBucket(PhoneticKey(prefix)));
}

TEST(WordCheckTest, RepeatedWordOfTheFirstLoadIsRemovedOneAtATime) {
  Dictionary d;
  ASSERT_EQ(1, d.LoadWordList(wordsift_test::WriteFile("repeat.txt", "cat dog cat")));
  EXPECT_EQ(3u, d.WordCount());
  d.RemoveWord("cat");
  EXPECT_TRUE(d.IsCorrect("cat"));
  // One dog and one cat remain. If the two shared a sound key, each would be counted twice and the
  // sum would be 4.
  EXPECT_EQ(2u, d.PhoneticBucket(PhoneticKey("dog")).size() +
                    d.PhoneticBucket(PhoneticKey("cat")).size());
  d.RemoveWord("cat");
  EXPECT_FALSE(d.IsCorrect("cat"));
  EXPECT_TRUE(d.IsCorrect("dog"));
}

TEST(WordCheckTest, SetsIgnoreRepeatsAndAbsentTexts) {
  Dictionary d;
  d.AddWord("could");
  d.AddContraction("n't");
  d.AddContraction("N'T");
  d.RemoveContraction("n't");
  // n't was added twice in different cases, and one removal clears it.
  EXPECT_FALSE(d.IsCorrect("couldn't", 2, 0));
  d.RemoveContraction("n't");  // absent
  d.AddContraction("n't");
  d.AddBase("could");
  d.RemoveBase("nothing");
  EXPECT_TRUE(d.IsCorrect("couldn't", 1, 0));
  d.RemoveBase("COULD");
  EXPECT_FALSE(d.IsCorrect("couldn't", 1, 0));
}

// Checks with modes read the store without the lock. While other words of
// the same bucket are removed and added again (moving the checked word up
// and down its bucket) and other buckets grow, a stored word stays correct
// and an absent one incorrect, on every thread, for short and long words.
TEST(WordCheckTest, ChecksWithoutTheLockSeeEveryChangeWhole) {
  const std::string stable_words[] = {"stable", "stablelongerthantwelve"};
  for (const std::string& stable : stable_words) {
    SCOPED_TRACE(stable);
    Dictionary d;
    std::vector<std::string> churn;  // words of the stable word's bucket
    for (int i = 0; churn.size() < 40; ++i) {
      std::string w = "w" + std::to_string(i) + (stable.size() > 12 ? "abcdefghijklm" : "");
      // Digits become letters, so 12 gives wbc. The words stay distinct and none ends in s, so the
      // plural rule never makes AddWord skip one.
      for (char& c : w) c = (c >= '0' && c <= '9') ? static_cast<char>('a' + (c - '0')) : c;
      if (ExactHash(w) == ExactHash(stable)) churn.push_back(w);
    }
    for (const std::string& w : churn) d.AddWord(w);
    d.AddWord(stable);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    // The threads only count wrong answers, and the main thread reports them after the joins.
    // Don't use ASSERT between starting and joining: an early return would destroy a joinable
    // thread and end the program.
    auto checker = [&] {
      uint32_t changes;
      while (!done) {
        if (!d.IsCorrect(stable, 0, 0) || !d.CheckAhead(stable, 0, 1, &changes)) ++wrong;
        if (d.IsCorrect(stable + "q", 0, 0)) ++wrong;
      }
    };
    std::thread first(checker), second(checker);
    for (int round = 0; round < 300; ++round) {
      for (const std::string& w : churn) d.RemoveWord(w);
      for (const std::string& w : churn) d.AddWord(w);
      d.AddWord("grow" + std::to_string(round));  // new blocks elsewhere
    }
    // Must come before the joins, since the checkers loop until they see it.
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_TRUE(d.IsCorrect(stable, 0, 0));
  }
}

TEST(WordCheckTest, BadInputNeverCrashes) {
  Dictionary d;
  d.AddWord("s");
  d.AddWord("a");
  d.AddContraction("'s");
  std::string hyphens;
  for (int i = 0; i < 200000; ++i) hyphens += "a-";
  hyphens += "a";
  std::string high;
  for (int i = 0; i < 100000; ++i) high.push_back(static_cast<char>(128 + i % 128));
  std::string apostrophes(100000, '\'');
  // The temporaries behind c_str() live until this whole call ends. The hyphen text has 200001
  // parts, each the stored word a; the row after it fails because x is not stored.
  ExpectChecks(&d, {{std::string(1000000, 's').c_str(), 0, 0, false},  // one plural s only
                    {"ss", 0, 0, true},
                    {(std::string(1000000, 's') + "x").c_str(), 0, 0, false},
                    {hyphens.c_str(), 0, 1, true},
                    {(hyphens + "-x").c_str(), 0, 1, false},
                    {high.c_str(), 2, 1, false},
                    {apostrophes.c_str(), 2, 1, false},
                    {"\xff\xfe'\x80", 2, 1, false}});
  d.AddWord(high);
  d.AddWord(std::string(100000, 'q'));
  d.RemoveWord(high);
  // The ignore list takes the normalised text, so this call changes the answer for the empty word.
  d.IgnoreWord(high);
  EXPECT_TRUE(d.IsCorrect(""));  // the high bytes normalise to the empty text
}

}  // namespace
}  // namespace wordsift
