// Wide suggestions: the first-line switch of a list (and a Hunspell
// dictionary) turning the mode on and off, the misspellings that only the
// wide candidates reach, unaccented misspellings finding accented words, the
// object's limits, the words the code page cannot show, and no text twice.
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "wordsift/dictionary.h"

namespace wordsift {
namespace {

std::string List(const std::string& name) { return std::string(WORDSIFT_TEST_LISTS "/") + name; }

std::string First(const std::vector<std::string>& list) { return list.empty() ? "" : list[0]; }

// The mode after each sequence of loads, and what "adn" then gets first.
TEST(WideSuggestTest, FirstLineSwitchesTheModeOnAndOff) {
  const struct {
    std::vector<std::string> loads;
    bool wide;
  } cases[] = {
      {{"english.txt"}, false},
      {{"english.txt", "wide.txt"}, true},
      {{"wide.txt", "english.txt"}, true},
      {{"english.txt", "wide.txt", "standard.txt"}, false},
      {{"english.txt", "wide.txt", "standard.txt", "wide-accents.txt"}, true},
      {{"english.txt", "../hunspell/affixes.dic"}, true},
      {{"english.txt", "../hunspell/affixes.dic", "standard.txt"}, false},
  };
  SuggestSettings settings;
  Dictionary plain;
  ASSERT_EQ(1, plain.LoadWordList(List("english.txt")));
  const std::vector<std::string> standard = plain.Suggest("adn", settings);
  ASSERT_NE("and", First(standard));
  for (const auto& c : cases) {
    Dictionary d;
    std::string named;
    for (const std::string& file : c.loads) {
      ASSERT_EQ(1, d.LoadWordList(List(file))) << file;
      named += file + " ";
    }
    EXPECT_EQ(c.wide, d.WideSuggestions()) << named;
    if (c.wide) {
      EXPECT_EQ("and", First(d.Suggest("adn", settings))) << named;
    } else if (c.loads[1 % c.loads.size()] != "../hunspell/affixes.dic") {
      // Back to the standard list: the same as a dictionary never switched.
      EXPECT_EQ(standard, d.Suggest("adn", settings)) << named;
    }
  }
}

// Misspellings whose word lies outside their own sound-code bucket, and
// unaccented misspellings of accented words with unaccented neighbours.
TEST(WideSuggestTest, FindsTheWordMeantFirst) {
  const struct {
    const char* misspelling;
    const char* first;
  } cases[] = {
      {"adn", "and"},
      {"beween", "between"},
      {"comany", "company"},
      {"Comany", "Company"},
      {"Madchen", "M\xC3\xA4" "dchen"},
      {"garcon", "gar\xC3\xA7on"},
      {"nino", "ni\xC3\xB1o"},
      {"NINO", "NI\xC3\x91O"},
      // A misspelling in small letters takes the word as stored.
      {"madchen", "M\xC3\xA4" "dchen"},
  };
  Dictionary d;
  ASSERT_EQ(1, d.LoadWordList(List("english.txt")));
  ASSERT_EQ(1, d.LoadWordList(List("wide-accents.txt")));
  SuggestSettings settings;
  for (const auto& c : cases) {
    const std::vector<std::string> list = d.Suggest(c.misspelling, settings);
    EXPECT_EQ(c.first, First(list)) << c.misspelling;
    // Never a text twice, whatever case matching or a list stored twice does.
    EXPECT_EQ(list.size(), std::set<std::string>(list.begin(), list.end()).size()) << c.misspelling;
  }
}

// Words a Hunspell dictionary accepts without storing them (compounds)
// are suggested from the misspelling's one-letter edits.
TEST(WideSuggestTest, SuggestsCompoundsTheDictionaryAccepts) {
  const struct {
    const char* misspelling;
    const char* first;
  } cases[] = {
      {"sunflowwer", "sunflower"},
      {"snuflower", "sunflower"},
      {"Flowersnu", "Flowersun"},
  };
  Dictionary d;
  ASSERT_EQ(1, d.LoadWordList(List("../hunspell/compound_flag.dic")));
  ASSERT_FALSE(d.IsCorrect("sunflowwer"));
  SuggestSettings settings;
  for (const auto& c : cases) {
    EXPECT_EQ(c.first, First(d.Suggest(c.misspelling, settings))) << c.misspelling;
  }
}

// The object's limits and the code page apply to the wide list as to the
// standard one; a word stored twice, or in two cases, is listed once.
TEST(WideSuggestTest, LimitsShowableWordsAndNoTextTwice) {
  Dictionary d;
  ASSERT_EQ(1, d.LoadWordList(List("english.txt")));
  ASSERT_EQ(1, d.LoadWordList(List("wide-accents.txt")));
  auto ascii_only = [](std::string_view text) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  };
  const struct {
    const char* word;
    int16_t maxResults, minRelevance;
    Showable showable;
    std::vector<std::string> expected;  // empty: only the count is checked
    size_t count;
  } cases[] = {
      {"adn", 1, 0, nullptr, {"and"}, 1},
      {"adn", 3, 0, nullptr, {}, 3},
      {"adn", -1, 101, nullptr, {}, 0},
      {"wadr", -1, 0, nullptr, {"ward", "wart"}, 2},
      {"advent's", -1, 0, nullptr, {"advent's"}, 1},
      {"Madchen", 1, 0, ascii_only, {"Machen"}, 1},
      {"nino", 2, 0, ascii_only, {"nina", "nido"}, 2},
  };
  for (const auto& c : cases) {
    SuggestSettings settings;
    settings.maxResults = c.maxResults;
    settings.minRelevance = c.minRelevance;
    const std::vector<std::string> list = d.Suggest(c.word, settings, c.showable);
    EXPECT_EQ(c.count, list.size()) << c.word;
    if (!c.expected.empty()) {
      EXPECT_EQ(c.expected, list) << c.word;
    }
    EXPECT_EQ(list.size(), std::set<std::string>(list.begin(), list.end()).size()) << c.word;
  }
}

}  // namespace
}  // namespace wordsift
