// Word lists and checks beyond ASCII: small lists of German, French,
// Spanish, Russian and Greek words (in UTF-8, with a byte-order mark, and
// declared in ISO-8859-1, KOI8-R and windows-1251), the words they make,
// checks of those words in every case, the fragments that must not be
// words, suggestions of accented words for unaccented misspellings, lines
// that are not valid UTF-8, and saving in the charset read.
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/charset.h"
#include "tests/wordsift_core/test_files.h"
#include "wordsift/dictionary.h"
#include "wordsift/list_format.h"

namespace wordsift {
namespace {

using wordsift_test::ReadFile;
using wordsift_test::Sorted;
using wordsift_test::WriteFile;

std::string List(const std::string& name) { return std::string(WORDSIFT_TEST_LISTS "/") + name; }

const std::vector<std::string> kGerman = {
    "M\xC3\xA4" "dchen", "R\xC3\xA4" "uber", "Stra\xC3\x9F" "e", "\xC3\x84pfel",
    "\xC3\xBC" "ber",    "Gr\xC3\xB6\xC3\x9F" "e", "sch\xC3\xB6n", "Haus"};
const std::vector<std::string> kRussian = {
    "\xD0\xB4\xD0\xBE\xD0\xBC", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
    "\xD1\x91\xD0\xB6", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
    "\xD1\x81\xD0\xBF\xD0\xB0\xD1\x81\xD0\xB8\xD0\xB1\xD0\xBE"};

// Each list, in whatever charset it is written, stores its words whole, in
// UTF-8.
TEST(LanguagesTest, ListsInEveryCharsetStoreWholeWords) {
  const struct {
    const char* file;
    std::vector<std::string> words;
  } cases[] = {
      {"german.txt", kGerman},
      {"german-latin1.txt", kGerman},
      {"german-bom.txt", {"M\xC3\xA4" "dchen", "R\xC3\xA4" "uber"}},
      {"russian.txt", kRussian},
      {"russian-koi8r.txt", kRussian},
      {"russian-cp1251.txt", kRussian},
      {"greek.txt",
       {"\xCF\x89\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1",
        "\xCE\xBA\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"}},
  };
  for (const auto& c : cases) {
    Dictionary d;
    ASSERT_EQ(1, d.LoadWordList(List(c.file))) << c.file;
    EXPECT_EQ(Sorted(c.words), Sorted(d.StoredWords())) << c.file;
  }
}

// Checks after loading one list: accented words in every case and in
// decomposed form, and the fragments a list cut at its accents would give.
TEST(LanguagesTest, AccentedWordsCheckInEveryCase) {
  const struct {
    const char* file;
    const char* word;
    bool correct;
  } cases[] = {
      {"german.txt", "M\xC3\xA4" "dchen", true},
      {"german.txt", "M\xC3\x84" "DCHEN", true},
      {"german.txt", "Ma\xCC\x88" "dchen", true},  // a + combining diaeresis
      {"german.txt", "R\xC3\xA4" "ubers", true},
      {"german.txt", "\xC3\x9C" "BER", true},
      {"german.txt", "Stra\xC3\x9F" "e", true},
      {"german.txt", "\xC3\xA4pfel", true},
      {"german.txt", "ber", false},
      {"german.txt", "dchen", false},
      {"german.txt", "uber", false},
      {"german.txt", "R", false},
      {"german.txt", "Madchen", false},
      {"german-latin1.txt", "gr\xC3\xB6\xC3\x9F" "e", true},
      {"german-latin1.txt", "dchen", false},
      {"french.txt", "\xC3\xA9l\xC3\xA8ve", true},
      {"french.txt", "\xC3\x89L\xC3\x88VE", true},
      {"french.txt", "eleve", false},
      {"french.txt", "gar\xC3\xA7on", true},
      {"french.txt", "GAR\xC3\x87ON", true},
      {"french.txt", "c\xC5\x93ur", true},
      {"french.txt", "C\xC5\x92UR", true},
      {"french.txt", "na\xC3\xAFve", true},
      {"french.txt", "ve", false},
      {"spanish.txt", "ni\xC3\xB1o", true},
      {"spanish.txt", "NI\xC3\x91O", true},
      {"spanish.txt", "nino", false},
      {"spanish.txt", "coraz\xC3\xB3n", true},
      {"spanish.txt", "coraz", false},
      {"russian.txt", "\xD0\x94\xD0\x9E\xD0\x9C", true},  // ДОМ
      {"russian.txt", "\xD0\x94\xD0\xBE\xD0\xBC", true},  // Дом
      {"russian.txt", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", true},
      {"russian.txt", "\xD0\x81\xD0\x96", true},          // ЁЖ
      {"russian.txt", "\xD0\xB4\xD0\xBE", false},
      {"russian-koi8r.txt", "\xD0\x94\xD0\x9E\xD0\x9C", true},
      {"russian-cp1251.txt", "\xD0\xBF\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", true},
      {"greek.txt", "\xCE\xA9\xCE\x9C\xCE\x88\xCE\x93\xCE\x91", true},  // ΩΜΈΓΑ
      {"greek.txt", "\xCE\xB1\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", true},
  };
  for (const auto& c : cases) {
    Dictionary d;
    ASSERT_EQ(1, d.LoadWordList(List(c.file))) << c.file;
    EXPECT_EQ(c.correct, d.IsCorrect(c.word, 0, 0)) << c.word << " after " << c.file;
  }
}

// An unaccented (or wrongly cased) misspelling finds the accented word
// first, in the word's case, and no suggestion is named twice.
TEST(LanguagesTest, UnaccentedMisspellingsSuggestTheAccentedWord) {
  const struct {
    const char* file;
    const char* word;
    const char* first;
  } cases[] = {
      {"german.txt", "Madchen", "M\xC3\xA4" "dchen"},
      {"german.txt", "madchen", "m\xC3\xA4" "dchen"},
      {"german.txt", "MADCHEN", "M\xC3\x84" "DCHEN"},
      {"german.txt", "Strasse", "Stra\xC3\x9F" "e"},
      {"german.txt", "Rauber", "R\xC3\xA4" "uber"},
      {"french.txt", "garcon", "gar\xC3\xA7on"},
      {"french.txt", "eleve", "\xC3\xA9l\xC3\xA8ve"},
      {"spanish.txt", "nino", "ni\xC3\xB1o"},
      {"spanish.txt", "corazon", "coraz\xC3\xB3n"},
      {"russian.txt", "\xD0\xB4\xD0\xBE\xD0\xBD", "\xD0\xB4\xD0\xBE\xD0\xBC"},  // дон: дом
  };
  SuggestSettings settings;
  for (const auto& c : cases) {
    Dictionary d;
    d.LoadWordList(List(c.file));
    d.LoadWordList(List(c.file));  // a second load adds nothing
    d.AddWord(c.first);            // nor does a word already there
    const std::vector<std::string> got = d.Suggest(c.word, settings);
    ASSERT_FALSE(got.empty()) << c.word;
    EXPECT_EQ(c.first, got[0]) << c.word;
    EXPECT_EQ(1, std::count(got.begin(), got.end(), got[0])) << c.word;
  }
}

// A word added in decomposed form is stored composed, and checks and is
// suggested in either form.
TEST(LanguagesTest, AddedWordsAreStoredComposed) {
  Dictionary d;
  d.AddWord("cafe\xCC\x81");
  EXPECT_EQ((std::vector<std::string>{"caf\xC3\xA9"}), d.StoredWords());
  EXPECT_TRUE(d.IsCorrect("CAF\xC3\x89"));
  EXPECT_TRUE(d.IsCorrect("cafe\xCC\x81"));
  d.AddWord("caf\xC3\xA9");  // already correct
  EXPECT_EQ(1u, d.WordCount());
  SuggestSettings settings;
  EXPECT_EQ((std::vector<std::string>{"caf\xC3\xA9"}), d.Suggest("cafe", settings));
  d.RemoveWord("CAFE\xCC\x81");
  EXPECT_FALSE(d.IsCorrect("caf\xC3\xA9"));
}

// A word named twice by the store (a list that repeats it) is suggested
// once, and case matching that makes two stored words one lists it once.
TEST(LanguagesTest, NoSuggestionIsNamedTwice) {
  Dictionary d;
  d.LoadWordList(WriteFile("twice.txt", "ward ward Advent's advent's"));
  SuggestSettings settings;
  EXPECT_EQ((std::vector<std::string>{"ward"}), d.Suggest("wardd", settings));
  EXPECT_EQ((std::vector<std::string>{"advent's"}), d.Suggest("advent'", settings));
}

// Words a filter says the application cannot show are passed over and take
// no place in the count.
TEST(LanguagesTest, UnshowableWordsAreNeverSuggested) {
  Dictionary d;
  d.LoadWordList(List("german.txt"));
  d.AddWord("Madchens");
  SuggestSettings settings;
  settings.maxResults = 1;
  auto ascii_only = [](std::string_view text) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  };
  EXPECT_EQ((std::vector<std::string>{"M\xC3\xA4" "dchen"}), d.Suggest("Madchen", settings));
  EXPECT_EQ((std::vector<std::string>{"Madchens"}), d.Suggest("Madchen", settings, ascii_only));
  EXPECT_TRUE(d.IsCorrect("M\xC3\xA4" "dchen"));  // kept: it still checks
}

std::mutex logMutex;
std::vector<std::string> logLines;
void KeepLogLine(const char* line) {
  std::lock_guard<std::mutex> guard(logMutex);
  logLines.emplace_back(line);
}

// A UTF-8 list's lines that are not valid UTF-8 are left out, each named
// with its line number in the log; nothing else is lost.
TEST(LanguagesTest, InvalidUtf8LinesAreSkippedAndLogged) {
  {
    std::lock_guard<std::mutex> guard(logMutex);
    logLines.clear();
  }
  SetLogWriter(KeepLogLine);
  Dictionary d;
  const std::string path = List("german-bad-lines.txt");
  // Declared UTF-8: the Latin-1 lines 3 and 5 are not.
  const std::string declared =
      WriteFile("declared-bad.txt", "#!wordsift charset=UTF-8\n" + ReadFile(path));
  ASSERT_EQ(1, d.LoadWordList(declared));
  SetLogWriter(nullptr);
  EXPECT_EQ(Sorted({"M\xC3\xA4" "dchen", "R\xC3\xA4" "uber", "sch\xC3\xB6n", "\xC3\xBC" "ber"}),
            Sorted(d.StoredWords()));
  std::lock_guard<std::mutex> guard(logMutex);
  ASSERT_EQ(2u, logLines.size());
  EXPECT_NE(std::string::npos, logLines[0].find("line 4 is not valid UTF-8")) << logLines[0];
  EXPECT_NE(std::string::npos, logLines[1].find("line 6 is not valid UTF-8")) << logLines[1];
  EXPECT_NE(std::string::npos, logLines[0].find("declared-bad.txt")) << logLines[0];
}

// Detection: a BOM or valid multi-byte UTF-8 is UTF-8; a declared charset
// wins; anything else is the system code page; the directive's other keys
// are kept for the settings a list may carry, unknown ones included.
TEST(LanguagesTest, HowAListIsRead) {
  const struct {
    std::string bytes;
    bool ascii, utf8, directive;
    const char* charset;
    size_t begin;
  } cases[] = {
      {"plain words\n", true, false, false, "windows-1252", 0},
      {"M\xC3\xA4" "dchen\n", false, true, false, "utf-8", 0},
      {"\xEF\xBB\xBFplain\n", true, true, false, "utf-8", 3},
      {"M\xE4" "dchen\n", false, false, false, "windows-1252", 0},
      {"#!wordsift charset=ISO-8859-1\r\nM\xE4" "dchen", false, false, true, "iso-8859-1", 31},
      {"#!wordsift charset=KOI8-R other=x\n\xC4\xCF\xCD", false, false, true, "koi8-r", 34},
      {"#!wordsift\nplain", true, false, true, "windows-1252", 11},
      {"#!wordsiftx charset=utf-8\nplain", true, false, false, "windows-1252", 0},
  };
  for (const auto& c : cases) {
    const ListEncoding e = ExamineList(c.bytes.data(), c.bytes.size(), "windows-1252");
    EXPECT_EQ(c.ascii, e.ascii) << c.bytes;
    EXPECT_EQ(c.utf8, e.utf8) << c.bytes;
    EXPECT_EQ(c.directive, e.directive) << c.bytes;
    EXPECT_EQ(c.charset, e.charset) << c.bytes;
    EXPECT_EQ(c.begin, e.begin) << c.bytes;
  }
  bool directive = false;
  const auto keys = ParseListDirective("#!wordsift  suggest=wide\tcharset=utf-8 junk =x", &directive);
  EXPECT_TRUE(directive);
  ASSERT_EQ(2u, keys.size());
  EXPECT_EQ("suggest", keys[0].first);
  EXPECT_EQ("wide", keys[0].second);
  EXPECT_EQ("charset", keys[1].first);
}

// A saved list is written in the charset its lists were read in, with the
// directive line when one was read, and reads back to the same words; lists
// of two charsets are saved as UTF-8.
TEST(LanguagesTest, SavedListsKeepTheirCharset) {
  const struct {
    std::vector<const char*> files;
    const char* charset;  // of the saved file
    bool directive;
  } cases[] = {
      {{"german-latin1.txt"}, "iso-8859-1", true},
      {{"russian-koi8r.txt"}, "koi8-r", true},
      {{"russian-cp1251.txt"}, "windows-1251", true},
      {{"german.txt"}, "utf-8", false},
      {{"german-latin1.txt", "russian-koi8r.txt"}, "utf-8", true},
  };
  for (const auto& c : cases) {
    Dictionary d;
    for (const char* file : c.files) d.LoadWordList(List(file));
    const std::string saved = "saved.txt";
    ASSERT_TRUE(d.SaveWordList(saved, 1));
    const std::string bytes = ReadFile(saved);
    const std::string directive = std::string("#!wordsift charset=") + c.charset + "\r\n";
    EXPECT_EQ(c.directive, bytes.compare(0, directive.size(), directive) == 0) << bytes;
    std::string body = c.directive ? bytes.substr(directive.size()) : bytes;
    std::string utf8;
    ASSERT_TRUE(platform::ConvertCharset(body, c.charset, "utf-8", &utf8));
    std::string expected;
    for (const std::string& w : d.StoredWords()) expected += w + "\r\n";
    EXPECT_EQ(expected, utf8) << c.files[0];
    Dictionary again;
    again.LoadWordList(saved);
    EXPECT_EQ(Sorted(d.StoredWords()), Sorted(again.StoredWords())) << c.files[0];
  }
}

// A list in the system code page (no first line, not UTF-8) reads in that
// code page and is saved in it again: the code page's round trip. Rows the
// code page cannot hold are passed over (on Linux the code page is UTF-8).
TEST(LanguagesTest, SystemCodePageListsMakeTheRoundTrip) {
  const std::vector<std::vector<std::string>> rows = {kGerman, kRussian};
  int rows_run = 0;
  for (const std::vector<std::string>& words : rows) {
    std::string utf8;
    for (const std::string& w : words) utf8 += w + "\r\n";
    bool lossy = false;
    const std::string bytes = platform::Utf8ToSystem(utf8, &lossy);
    if (lossy) continue;
    ++rows_run;
    Dictionary d;
    ASSERT_EQ(1, d.LoadWordList(WriteFile("system.txt", bytes)));
    EXPECT_EQ(Sorted(words), Sorted(d.StoredWords()));
    ASSERT_TRUE(d.SaveWordList("system-saved.txt", 1));
    const std::string saved = ReadFile("system-saved.txt");
    EXPECT_EQ(bytes.size(), saved.size());  // the same words, in bucket order
    std::vector<std::string> back;
    const std::string text = platform::SystemToUtf8(saved);
    for (size_t at = 0, end; at < text.size(); at = end + 2) {
      end = text.find("\r\n", at);
      back.push_back(text.substr(at, end - at));
    }
    EXPECT_EQ(Sorted(words), Sorted(back));
  }
  EXPECT_GE(rows_run, 1);
}

}  // namespace
}  // namespace wordsift
