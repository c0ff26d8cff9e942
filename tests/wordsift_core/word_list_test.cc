#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "tests/wordsift_core/test_files.h"
#include "wordsift/dictionary.h"
#include "wordsift/unicode.h"

namespace wordsift {
namespace {

using wordsift_test::ReadFile;
using wordsift_test::Sorted;
using wordsift_test::WriteFile;

TEST(WordListTest, WordsAreRunsOfLettersAndApostrophes) {
  struct Case {
    std::string bytes;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"don't it's 'tis", {"don't", "it's", "tis"}},
      {"'tis don't", {"'tis", "don't"}},
      {"well-known e-mail abc123def", {"well", "known", "e", "mail", "abc", "def"}},
      // Letters beyond ASCII belong to words; other characters separate.
      {"caf\xc3\xa9 na\xc3\xafve\xc2\xa0\xc3\xbf", {"caf\xc3\xa9", "na\xc3\xafve", "\xc3\xbf"}},
      {"#!wordsift charset=ISO-8859-1\ncaf\xe9 na\xefve\x80\xff",
       {"caf\xc3\xa9", "na\xc3\xafve", "\xc3\xbf"}},
      {std::string("one\0two\r\nthree\n\n\nfour", 22), {"one", "two", "three", "four"}},
      {"Paris PARIS paris", {"Paris", "PARIS", "paris"}},  // raw, repeats kept
      {"abc'' ''def", {"abc''", "def"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Dictionary d;
    EXPECT_EQ(1, d.LoadWordList(WriteFile("list.txt", c.bytes)));
    EXPECT_EQ(Sorted(c.words), Sorted(d.StoredWords()));
    EXPECT_FALSE(d.FirstLoadPending());
  }
}

TEST(WordListTest, LeadingSeparatorStoresTheEmptyWord) {
  for (const char* start : {"\n", " ", "7", "-", "\xc2\xa0"}) {
    Dictionary d;
    d.LoadWordList(WriteFile("lead.txt", std::string(start) + "abc"));
    EXPECT_EQ(Sorted({"", "abc"}), Sorted(d.StoredWords())) << start;
    EXPECT_TRUE(d.IsCorrect(""));
    EXPECT_TRUE(d.IsCorrect("s"));
    EXPECT_TRUE(d.IsCorrect("!?"));
  }
}

TEST(WordListTest, MissingFileChangesNothing) {
  Dictionary d;
  EXPECT_EQ(0, d.LoadWordList("no-such-dir/no-such-file.txt"));
  EXPECT_EQ(0, d.LoadWordList(""));
  EXPECT_TRUE(d.FirstLoadPending());
  d.LoadWordList(WriteFile("first.txt", "cat cat"));
  EXPECT_EQ(2u, d.WordCount());  // the first file read is stored whole
}

TEST(WordListTest, LaterFilesAddOnlyWordsNotYetCorrect) {
  Dictionary d;
  d.LoadWordList(WriteFile("first.txt", "cat"));
  d.LoadWordList(WriteFile("second.txt", "cats dog cat Cat dog"));
  EXPECT_EQ(Sorted({"cat", "dog"}), Sorted(d.StoredWords()));
}

TEST(WordListTest, SaveWritesEachWordWithItsSeparatorInBucketOrder) {
  Dictionary d;
  d.AddWord("b");  // ExactHash 66
  d.AddWord("a");  // ExactHash 65
  d.AddWord("zz");
  d.AddWord("dup");
  d.IgnoreWord("ignored");
  d.RemoveWord("zz");
  ASSERT_TRUE(d.SaveWordList("saved-nul.txt", 0));
  ASSERT_TRUE(d.SaveWordList("saved-crlf.txt", 1));
  std::string nul = ReadFile("saved-nul.txt"), crlf = ReadFile("saved-crlf.txt");
  EXPECT_EQ(std::string("a\0b\0", 4), nul.substr(0, 4));
  EXPECT_EQ("a\r\nb\r\n", crlf.substr(0, 6));
  EXPECT_EQ(std::string("a\0b\0dup\0", 8).size(), nul.size());
  EXPECT_EQ(std::string::npos, crlf.find("ignored"));
  EXPECT_EQ(std::string::npos, crlf.find("zz"));
}

TEST(WordListTest, SavedListsLoadBackIntoTheSameStore) {
  Dictionary d;
  d.LoadWordList(WriteFile("words.txt", "Alpha beta beta gamma's delta\nepsilon zeta eta theta"));
  d.AddWord("iota");
  for (int separator : {0, 1}) {
    SCOPED_TRACE(separator);
    ASSERT_TRUE(d.SaveWordList("saved.txt", separator));
    Dictionary fresh;
    fresh.LoadWordList("saved.txt");
    EXPECT_EQ(d.StoredWords(), fresh.StoredWords());
  }
}

TEST(WordListTest, SaveToAnUncreatableFileWritesNothing) {
  Dictionary d;
  d.AddWord("word");
  EXPECT_FALSE(d.SaveWordList("no-such-dir/out.txt", 0));
  EXPECT_FALSE(d.SaveWordList("", 1));
}

// A save that cannot replace its target (here a folder) leaves it as it was
// and no temporary file beside it; a file is replaced whole.
TEST(WordListTest, SaveReplacesWholeOrLeavesWhatStood) {
  Dictionary d;
  d.AddWord("word");
  std::filesystem::remove_all("save-target");
  std::filesystem::create_directory("save-target");
  EXPECT_FALSE(d.SaveWordList("save-target", 1));
  EXPECT_TRUE(std::filesystem::is_directory("save-target"));
  std::filesystem::remove("save-target");
  WriteFile("save-target", std::string(5000, 'x'));
  ASSERT_TRUE(d.SaveWordList("save-target", 1));
  EXPECT_EQ(ReadFile("save-target"), "word\r\n");
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().find("save-target."), std::string::npos);
  }
  std::filesystem::remove("save-target");
}

// Records the callbacks of background loads.
struct LoadObserver {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> percentages;
  int finished = 0;
  bool gate_closed = false;  // progress callbacks wait while set

  static void OnProgress(int percentage, void* object) {
    auto* self = static_cast<LoadObserver*>(object);
    std::unique_lock<std::mutex> lock(self->mutex);
    self->percentages.push_back(percentage);
    self->changed.notify_all();
    self->changed.wait(lock, [self] { return !self->gate_closed; });
  }
  static void OnFinished(void* object) {
    auto* self = static_cast<LoadObserver*>(object);
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->finished;
    self->changed.notify_all();
  }
  void WaitFinished() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return finished > 0; });
  }
};

TEST(WordListTest, BackgroundLoadReportsProgress) {
  struct Case {
    std::string bytes;
    std::vector<int> percentages;
  };
  const Case cases[] = {
      {std::string(10000, 'a'), {40, 80, 100}},
      {"", {100}},
      {std::string(4000, 'a') + " " + std::string(4000, 'b'), {49, 99, 100}},
      // Progress counts only the steps through words: 4000 is reached between words.
      {std::string(3999, 'a') + " " + std::string(4001, 'b'), {99, 100}},
  };
  for (const Case& c : cases) {
    Dictionary d;
    LoadObserver observer;
    ASSERT_TRUE(d.StartBackgroundLoad(WriteFile("progress.txt", c.bytes), &observer,
                                      LoadObserver::OnProgress, LoadObserver::OnFinished));
    observer.WaitFinished();
    d.WaitForBackgroundLoad(&observer);
    EXPECT_EQ(c.percentages, observer.percentages);
    EXPECT_EQ(1, observer.finished);
    EXPECT_FALSE(d.BackgroundLoadRunning());
    EXPECT_FALSE(d.FirstLoadPending());
  }
}

TEST(WordListTest, BackgroundLoadOfAMissingFileReportsNothing) {
  Dictionary d;
  LoadObserver observer;
  ASSERT_TRUE(d.StartBackgroundLoad("no-such-file.txt", &observer, LoadObserver::OnProgress,
                                    LoadObserver::OnFinished));
  observer.WaitFinished();
  d.WaitForBackgroundLoad(&observer);
  EXPECT_TRUE(observer.percentages.empty());
  EXPECT_FALSE(d.BackgroundLoadRunning());
  EXPECT_TRUE(d.FirstLoadPending());
}

TEST(WordListTest, LoadsAreIgnoredWhileABackgroundLoadRunsButChecksGoOn) {
  Dictionary d;
  d.AddWord("early");
  LoadObserver observer;
  observer.gate_closed = true;
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "word ";
  ASSERT_TRUE(d.StartBackgroundLoad(WriteFile("gate.txt", big), &observer, LoadObserver::OnProgress,
                                    LoadObserver::OnFinished));
  {
    std::unique_lock<std::mutex> lock(observer.mutex);
    observer.changed.wait(lock, [&] { return !observer.percentages.empty(); });
  }
  // The loader waits inside its progress report; the dictionary is not locked.
  EXPECT_TRUE(d.BackgroundLoadRunning());
  EXPECT_FALSE(d.StartBackgroundLoad(WriteFile("other.txt", "other"), &observer, nullptr, nullptr));
  EXPECT_EQ(0, d.LoadWordList("other.txt"));
  EXPECT_TRUE(d.IsCorrect("early"));
  d.AddWord("late");
  {
    std::lock_guard<std::mutex> lock(observer.mutex);
    observer.gate_closed = false;
    observer.changed.notify_all();
  }
  observer.WaitFinished();
  d.WaitForBackgroundLoad(&observer);
  EXPECT_TRUE(d.IsCorrect("word"));
  EXPECT_TRUE(d.IsCorrect("late"));
  EXPECT_FALSE(d.IsCorrect("other"));
  EXPECT_EQ(1, d.LoadWordList("other.txt"));  // accepted again once the load has ended
  EXPECT_TRUE(d.IsCorrect("other"));
}

std::string NumberedWord(int i) {
  std::string w;
  for (int n = i + 1; n > 0; n /= 26) w.push_back(static_cast<char>('a' + n % 26));
  return w + "x";
}

// Runs check(mode) over and over on two threads (modes 0 and 2), and host()
// once on this thread, until the load that `observer` watches has ended.
// Returns the number of wrong answers they counted.
template <class Check, class Host>
int CheckDuringLoad(Dictionary* d, LoadObserver* observer, Check check, Host host) {
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  auto run = [&](int8_t mode) {
    while (!done) wrong += check(mode);
  };
  std::thread parse1(run, 0), parse2(run, 2);
  wrong += host();  // the host's thread meanwhile
  observer->WaitFinished();
  done = true;
  parse1.join();
  parse2.join();
  d->WaitForBackgroundLoad(observer);
  return wrong;
}

TEST(WordListTest, StressBackgroundLoadWithConcurrentChecks) {
  std::string list;
  const int kWords = 100000;
  for (int i = 0; i < kWords; ++i) list += NumberedWord(i) + (i % 2 ? "\n" : " ");
  Dictionary d;
  d.LoadWordList(WriteFile("stress-first.txt", "seed"));
  LoadObserver observer;
  ASSERT_TRUE(d.StartBackgroundLoad(WriteFile("stress.txt", list), &observer,
                                    LoadObserver::OnProgress, LoadObserver::OnFinished));
  auto check = [&](int8_t mode) {
    int wrong = !d.IsCorrect("seed", mode, 1) + d.IsCorrect("seedq", mode, 0);
    d.IsCorrect(NumberedWord(kWords - 1), mode, 1);
    d.Suggest("sed", SuggestSettings());
    return wrong;
  };
  auto host = [&] {
    int wrong = 0;
    for (int i = 0; i < 2000; ++i) {
      d.AddWord("host" + NumberedWord(i));
      d.IgnoreWord("ign" + NumberedWord(i));
      if (!d.IsCorrect("seeds")) ++wrong;
    }
    return wrong;
  };
  EXPECT_EQ(0, CheckDuringLoad(&d, &observer, check, host));
  EXPECT_EQ(100, observer.percentages.back());
  for (int i = 0; i < kWords; i += 997) EXPECT_TRUE(d.IsCorrect(NumberedWord(i))) << i;
  EXPECT_TRUE(d.IsCorrect("host" + NumberedWord(1999)));
}

// A first load large enough to be cut and added by several threads, in the
// background, while other threads check (without the lock) and the host's
// thread adds words: every check of a word known before stays true, and
// afterwards every listed word is there, in its bucket's file order.
TEST(WordListTest, FirstBackgroundLoadWithConcurrentChecks) {
  std::string list;
  const int kWords = 200000;
  for (int i = 0; i < kWords; ++i) list += NumberedWord(i) + (i % 3 ? "\n" : " ");
  Dictionary d;
  d.AddWord("seed");
  LoadObserver observer;
  ASSERT_TRUE(d.StartBackgroundLoad(WriteFile("large-first.txt", list), &observer,
                                    LoadObserver::OnProgress, LoadObserver::OnFinished));
  std::atomic<unsigned> next{0};
  auto check = [&](int8_t mode) {
    d.IsCorrect(NumberedWord(static_cast<int>(next.fetch_add(7919u) % kWords)), mode, 1);
    return !d.IsCorrect("seed", mode, 1) + d.IsCorrect("seedq", mode, 0);
  };
  auto host = [&] {
    for (int i = 0; i < 2000; ++i) d.AddWord("host" + NumberedWord(i));
    return 0;
  };
  EXPECT_EQ(0, CheckDuringLoad(&d, &observer, check, host));
  EXPECT_EQ(100, observer.percentages.back());
  for (int i = 0; i < kWords; i += 101) EXPECT_TRUE(d.IsCorrect(NumberedWord(i))) << i;
  EXPECT_TRUE(d.IsCorrect("host" + NumberedWord(1999)));
  EXPECT_FALSE(d.FirstLoadPending());
  // Within each bucket the list's words keep their file order.
  std::map<std::string, int> order;
  for (int i = 0; i < kWords; ++i) order[NumberedWord(i)] = i;
  std::map<int, int> last;  // bucket -> last position seen
  for (const std::string& w : d.StoredWords()) {
    auto it = order.find(w);
    if (it == order.end()) continue;
    const int bucket = ExactHash(w);
    auto seen = last.find(bucket);
    if (seen != last.end()) {
      EXPECT_LT(seen->second, it->second) << w;
    }
    last[bucket] = it->second;
  }
}

TEST(WordListTest, DestroyingTheDictionaryStopsARunningLoad) {
  std::string list;
  for (int i = 0; i < 200000; ++i) list += NumberedWord(i) + " ";
  WriteFile("destroy.txt", list);
  for (int round = 0; round < 3; ++round) {
    LoadObserver observer;
    {
      Dictionary d;
      ASSERT_TRUE(d.StartBackgroundLoad("destroy.txt", &observer, LoadObserver::OnProgress,
                                        LoadObserver::OnFinished));
      platform::SleepMs(static_cast<uint32_t>(round));
    }  // joins the loader; no callback may follow
    std::lock_guard<std::mutex> lock(observer.mutex);
    EXPECT_LE(observer.finished, 1);
    for (int p : observer.percentages) EXPECT_LE(p, 100);
  }
}

// A list whose every word lands in one bucket of each table grows those
// buckets chunk after chunk; the store still holds each word once per
// occurrence, in file order.
TEST(WordListTest, OneRepeatedWordFillsOneBucketAcrossChunks) {
  std::string bytes;
  const int kRepeats = 750000;  // 3 MB: two read-ahead ranges
  for (int i = 0; i < kRepeats; ++i) bytes += i % 3 ? "cat\n" : "Cat ";
  Dictionary d;
  ASSERT_EQ(1, d.LoadWordList(WriteFile("repeated.txt", bytes)));
  EXPECT_EQ(static_cast<size_t>(kRepeats), d.WordCount());
  const std::vector<std::string> bucket = d.PhoneticBucket(PhoneticKey("cat"));
  ASSERT_EQ(static_cast<size_t>(kRepeats), bucket.size());
  for (int i = 0; i < kRepeats; i += 99991) EXPECT_EQ(i % 3 ? "cat" : "Cat", bucket[i]) << i;
}

std::vector<std::string> loggedLines;  // written by the test's log writer
void RecordLogLine(const char* line) { loggedLines.emplace_back(line); }

// A load that cannot get its memory (the buffer, or a bucket's room in the
// first or a later read-ahead range) counts as a file that cannot be read:
// 0 or no 100 reported, one log line, the dictionary as before the load.
TEST(WordListTest, LoadWithoutMemoryLeavesTheDictionaryAsBefore) {
  std::string big;
  // 2.2 MB: two read-ahead ranges.
  const int kWords = 80000;
  auto word = [](int i) { return "alongerlistedwordnumber" + NumberedWord(i); };
  for (int i = 0; i < kWords; ++i) big += word(i) + "\n";
  WriteFile("nomemory.txt", big);
  SetLogWriter(RecordLogLine);
  // Allocations before the fault: 0 the file's buffer; each read-ahead range
  // then reserves its buckets in three blocks.
  for (int passes : {0, 1, 5}) {
    for (bool background : {false, true}) {
      for (bool fresh : {true, false}) {
        SCOPED_TRACE(testing::Message() << passes << " " << background << " " << fresh);
        Dictionary d;
        if (!fresh) d.LoadWordList(WriteFile("before.txt", "seed Zebra"));
        d.AddWord("added");
        const std::vector<std::string> before = d.StoredWords();
        std::vector<std::string> before_bucket = d.PhoneticBucket(PhoneticKey("seed"));
        loggedLines.clear();
        WordStore::FailAllocationAfter(passes);
        if (background) {
          LoadObserver observer;
          ASSERT_TRUE(d.StartBackgroundLoad("nomemory.txt", &observer, LoadObserver::OnProgress,
                                            LoadObserver::OnFinished));
          observer.WaitFinished();
          d.WaitForBackgroundLoad(&observer);
          EXPECT_EQ(1, observer.finished);
          EXPECT_TRUE(observer.percentages.empty() || observer.percentages.back() < 100);
          EXPECT_FALSE(d.BackgroundLoadRunning());
        } else {
          EXPECT_EQ(0, d.LoadWordList("nomemory.txt"));
        }
        WordStore::FailAllocationAfter(-1);
        EXPECT_EQ(std::vector<std::string>{"Not enough memory to load the word list nomemory.txt\n"},
                  loggedLines);
        EXPECT_EQ(before, d.StoredWords());
        EXPECT_EQ(before_bucket, d.PhoneticBucket(PhoneticKey("seed")));
        EXPECT_EQ(fresh, d.FirstLoadPending());
        EXPECT_FALSE(d.IsCorrect(word(0)));
        // The dictionary works on: the same list loads whole afterwards.
        EXPECT_EQ(1, d.LoadWordList("nomemory.txt"));
        EXPECT_TRUE(d.IsCorrect(word(kWords - 1)));
      }
    }
  }
  SetLogWriter(nullptr);
}

// The words of a list file as the reading rule cuts them: runs of letters
// and apostrophes, each after the first beginning with a letter.
// Words as one pass in file order cuts them: runs of letters (a-umlaut, in
// UTF-8, among them) and apostrophes (' and U+2019); every other byte or
// character (the guillemet in UTF-8 among them) separates.
std::vector<std::string> ReferenceWords(const std::string& bytes) {
  auto letter = [&](size_t i) -> size_t {
    const char c = bytes[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 1;
    return bytes.compare(i, 2, "\xc3\xa4") == 0 ? 2 : 0;
  };
  auto apostrophe = [&](size_t i) -> size_t {
    if (bytes[i] == '\'') return 1;
    return bytes.compare(i, 3, "\xe2\x80\x99") == 0 ? 3 : 0;
  };
  std::vector<std::string> words;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t start = i;
    for (size_t n; i < bytes.size() && (n = letter(i) + apostrophe(i)) != 0;) i += n;
    words.push_back(bytes.substr(start, i - start));
    while (i < bytes.size() && letter(i) == 0) ++i;
  }
  return words;
}

// A large list is cut in several ranges (and on several threads) at once;
// the store must hold exactly what one pass in file order stores, in the
// same order in every bucket of both tables.
TEST(WordListTest, LargeListStoresEveryWordInFileOrder) {
  const std::string pieces[] = {"a",           "Ab",
                                "don't",       "''",
                                "x'",          "'y",
                                "\xc2\xbb",    "-",
                                "\xc3\xa4",    "M\xc3\xa4" "dchen",
                                "don\xe2\x80\x99t",
                                "0",           " ",
                                "\r\n",        "q",
                                "zz'z",        std::string(1, '\0'),
                                "ELEVENCHARS", "'",
                                "abc",         "...",
                                "tion",        "lengthierwordsofthelist"};
  std::string bytes;
  uint32_t seed = 12345;
  while (bytes.size() < (5u << 20) / 2) {  // past one read-ahead range too
    seed = seed * 1103515245u + 12345u;
    bytes += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
  }
  const std::vector<std::string> words = ReferenceWords(bytes);
  Dictionary d;
  ASSERT_EQ(1, d.LoadWordList(WriteFile("large.txt", bytes)));
  std::vector<std::vector<std::string>> exact(kExactBuckets);
  std::vector<std::vector<std::string>> phonetic(kPhoneticBuckets);
  for (const std::string& w : words) {
    // A word beyond ASCII lies in the bucket of its normalised form.
    exact[ExactHash(unicode::IsAscii(w) ? w : NormaliseWord(w))].push_back(w);
    phonetic[PhoneticKey(w)].push_back(w);
  }
  std::vector<std::string> saved;
  for (const auto& bucket : exact) saved.insert(saved.end(), bucket.begin(), bucket.end());
  ASSERT_EQ(words.size(), d.WordCount());
  EXPECT_EQ(saved, d.StoredWords());
  for (int key = 0; key < kPhoneticBuckets; ++key) {
    ASSERT_EQ(phonetic[key], d.PhoneticBucket(key)) << key;
  }
}

}  // namespace
}  // namespace wordsift
