// Hunspell dictionaries. Every fixture NAME of the folder in
// WORDSIFT_HUNSPELL_FIXTURES is run the same way: NAME.list (when there is
// one) is loaded as a word list, then NAME.dic with NAME.aff beside it. Then
// every line of NAME.good checks as correct and every line of NAME.wrong as
// not; every line of NAME.forms is among the word forms the dictionary
// expands to; every line of NAME.log is part of the debug log the load
// wrote; and with NAME.fails the load fails, leaving the dictionary as it
// was. A new case is new files.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/wordsift_core/test_files.h"
#include "wordsift/dictionary.h"
#include "wordsift/hunspell.h"

namespace wordsift {
namespace {

using wordsift_test::ReadFile;
using wordsift_test::WriteFile;

// An unset variable comes back as an empty string, because building a std::string from a null
// pointer is undefined. The folder test asserts on the empty result before it uses the path.
std::string FixtureFolder() {
  const char* folder = std::getenv("WORDSIFT_HUNSPELL_FIXTURES");
  return folder == nullptr ? std::string() : std::string(folder);
}

// Splits at \n, drops one trailing \r and leaves out empty lines, so "a\r\n\nb" gives a and b. A
// last line without a newline still counts, and empty text gives no lines, which is how an absent
// optional file ends up checking nothing.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Guards logText. The log writer is a plain function pointer and carries no state of its own, so
// the collected text has to live at namespace scope.
std::mutex logMutex;
std::string logText;
void CollectLog(const char* line) {
  std::lock_guard<std::mutex> guard(logMutex);
  logText += line;
}

// Collects the log for as long as the object lives. The text is cleared before the writer is
// installed, so lines of an earlier fixture cannot satisfy the next one's .log file; the
// destructor removes the writer even when an ASSERT leaves the test early.
struct LogCapture {
  LogCapture() {
    std::lock_guard<std::mutex> guard(logMutex);
    logText.clear();
    SetLogWriter(CollectLog);
  }
  ~LogCapture() { SetLogWriter(nullptr); }
  std::string Text() {
    std::lock_guard<std::mutex> guard(logMutex);
    return logText;
  }
};

TEST(HunspellFixtureTest, EveryFixtureOfTheFolder) {
  const std::string folder = FixtureFolder();
  ASSERT_FALSE(folder.empty()) << "WORDSIFT_HUNSPELL_FIXTURES is not set";
  // Only a .dic file makes a fixture; the set gives a fixed, sorted order whatever order the
  // directory is walked in.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".dic") names.insert(entry.path().stem().string());
  }
  // Without a lower bound, a wrong or nearly empty folder would pass with almost nothing run.
  ASSERT_GE(names.size(), 15u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string base = folder + "/" + name;
    bool exists = false;
    Dictionary d;
    const std::string list = ReadFile(base + ".list", &exists);
    if (exists) {
      ASSERT_EQ(1, d.LoadWordList(base + ".list"));
    }
    // Taken after the optional list is loaded, so a failing .dic load can be shown to add and
    // remove nothing.
    const size_t before = d.WordCount();
    // Only the presence of NAME.fails matters; its text is ignored.
    ReadFile(base + ".fails", &exists);
    const bool fails = exists;
    LogCapture log;
    EXPECT_EQ(fails ? 0 : 1, d.LoadWordList(base + ".dic"));
    // Copied straight after the load, so whatever the checks below might log is not searched.
    const std::string written = log.Text();
    for (const std::string& line : Lines(ReadFile(base + ".log"))) {
      EXPECT_NE(std::string::npos, written.find(line)) << line << " not in the log:\n" << written;
    }
    if (fails) {
      EXPECT_EQ(before, d.WordCount());
      EXPECT_EQ(d.HunspellChecks(), nullptr);
      // With no list text loaded, a failed load must leave the first load still pending; with one,
      // the list already was the first load.
      EXPECT_EQ(list.empty(), d.FirstLoadPending());
    }
    // These two loops run for failing fixtures as well, where they check the words that came from
    // the list.
    for (const std::string& word : Lines(ReadFile(base + ".good"))) {
      EXPECT_TRUE(d.IsCorrect(word, 0, 0)) << word;
    }
    for (const std::string& word : Lines(ReadFile(base + ".wrong"))) {
      EXPECT_FALSE(d.IsCorrect(word, 0, 0)) << word;
    }
    const std::vector<std::string> wanted = Lines(ReadFile(base + ".forms"));
    if (!wanted.empty()) {
      hunspell::Expansion expansion;
      // Expands from the files directly, independent of d. An ASSERT here ends the whole test, so
      // fixtures later in the order are not run.
      ASSERT_EQ(hunspell::ExpandResult::kDone,
                hunspell::Expand(base + ".aff", base + ".dic", nullptr, nullptr, nullptr,
                                 &expansion));
      const std::vector<std::string> forms =
          Lines(std::string(expansion.forms.get(), expansion.size));
      // Only the wanted forms are looked up; further forms in the expansion do not fail the test.
      for (const std::string& form : wanted) {
        EXPECT_NE(forms.end(), std::find(forms.begin(), forms.end(), form)) << form;
      }
    }
  }
}

std::string Fixture(const std::string& name) { return FixtureFolder() + "/" + name; }

TEST(HunspellTest, AWordFileWithoutItsAffixFileIsAListWithoutItsFlags) {
  Dictionary d;
  // No plain.aff is written, so what follows an unescaped slash, and the po: field, must be
  // dropped and not stored as words of their own.
  WriteFile("plain.dic", "3\nhello/LSDG\nworld/MS po:noun\nslash\\/ed\n");
  ASSERT_EQ(1, d.LoadWordList("plain.dic"));
  for (const char* word : {"hello", "world"}) EXPECT_TRUE(d.IsCorrect(word)) << word;
  for (const char* word : {"LSDG", "MS", "po", "noun"}) EXPECT_FALSE(d.IsCorrect(word)) << word;
}

TEST(HunspellTest, SuggestionHintsAreKept) {
  Dictionary d;
  ASSERT_EQ(1, d.LoadWordList(Fixture("hints.dic")));
  const hunspell::CheckSet* checks = d.HunspellChecks();
  ASSERT_NE(checks, nullptr);
  // The size is asserted before element 0 is read.
  ASSERT_EQ(1u, checks->dictionaries().size());
  const hunspell::SuggestionHints& hints = checks->dictionaries()[0]->hints();
  EXPECT_EQ("esianrtolcdugmphbyfvkwzESIANRTOLCDUGMPHBYFVKWZ'", hints.tryCharacters);
  EXPECT_EQ((std::vector<std::string>{"qwertyuiop", "asdfghjkl", "zxcvbnm"}), hints.keyboardRows);
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ((std::vector<Pair>{{"f", "ph"}, {"shun", "tion"}}), hints.replacements);
  // The extra parentheses keep the commas of the braces from splitting the macro's arguments. A
  // group may mix single characters with longer texts, as ß with ss.
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"a", "\xC3\xA1", "\xC3\xA0"},
                                                   {"\xC3\x9F", "ss"}}),
            hints.related);
}

// A second dictionary joins the first: both dictionaries' checks hold.
TEST(HunspellTest, DictionariesLoadedOneAfterAnother) {
  Dictionary d;
  ASSERT_EQ(1, d.LoadWordList(Fixture("compound_flag.dic")));
  ASSERT_EQ(1, d.LoadWordList(Fixture("forbidden.dic")));
  ASSERT_EQ(2u, d.HunspellChecks()->dictionaries().size());
  EXPECT_TRUE(d.IsCorrect("sunflower"));
  EXPECT_TRUE(d.IsCorrect("goodness"));
  EXPECT_FALSE(d.IsCorrect("bad"));
}

// Shared between the test and the load's callbacks, which receive it as a void pointer; mutex
// guards both reported and finished.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> reported;
  bool finished = false;
  void WaitFinished() {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a load that finished before the wait began, as well as spurious
    // wakeups.
    changed.wait(lock, [this] { return finished; });
  }
};

void OnProgress(int percentage, void* object) {
  Progress* p = static_cast<Progress*>(object);
  std::lock_guard<std::mutex> guard(p->mutex);
  p->reported.push_back(percentage);
}

void OnFinished(void* object) {
  Progress* p = static_cast<Progress*>(object);
  std::lock_guard<std::mutex> guard(p->mutex);
  p->finished = true;
  // Notifying under the lock means WaitFinished cannot return before notify_all is done with the
  // condition variable.
  p->changed.notify_all();
}

// In the background, progress runs over the bytes of both files: rising,
// ending at 100 once the forms are stored.
TEST(HunspellTest, BackgroundLoadCountsProgressOverBothFiles) {
  // Rule S appends ness to a word. The long # line only adds bytes: about 6,000 here against some
  // 20,300 in the .dic, so the affix file makes up roughly 23 percent of the total.
  std::string aff = "SFX S Y 1\nSFX S 0 ness .\n# " + std::string(6000, '-') + "\n";
  std::string dic = "3000\n";
  for (int k = 0; k < 3000; ++k) {
    std::string word = "w";
    // Writes k in base 26, lowest digit first, which keeps the words distinct: 0 gives w, 28 gives
    // wcb, and 53 = 1 + 2 * 26 gives wbc, the stem of the wbcness checked below.
    for (int n = k; n > 0; n /= 26) word += static_cast<char>('a' + n % 26);
    dic += word + "/S\n";
  }
  WriteFile("progress.aff", aff);
  WriteFile("progress.dic", dic);
  Dictionary d;
  Progress progress;
  ASSERT_TRUE(d.StartBackgroundLoad("progress.dic", &progress, OnProgress, OnFinished));
  progress.WaitFinished();
  // progress is declared after d and so destroyed before it; both waits must come before the test
  // returns, as the callbacks write through a raw pointer.
  d.WaitForBackgroundLoad(&progress);
  std::lock_guard<std::mutex> guard(progress.mutex);
  EXPECT_TRUE(progress.finished);
  ASSERT_GE(progress.reported.size(), 4u);
  // Equal neighbours pass too: is_sorted asks only that no percentage falls below the one before.
  EXPECT_TRUE(std::is_sorted(progress.reported.begin(), progress.reported.end()));
  EXPECT_LT(progress.reported.front(), 50);  // the affix file alone is 6,000 bytes
  EXPECT_EQ(100, progress.reported.back());
  EXPECT_TRUE(d.IsCorrect("wbcness"));
  EXPECT_FALSE(d.IsCorrect("S"));
}

}  // namespace
}  // namespace wordsift
