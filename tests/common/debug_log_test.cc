/*
 * Tests the debug log: its defaults, the time stamp on each line, and what becomes of texts when
 * the log is off, its path cannot be opened or several threads write at once. The log's switch and
 * path are static and outlive a test, so the fixture sets both before each of its tests and gives
 * each one a file of its own. The test of the defaults does without the fixture and needs settings
 * nobody has changed yet, so it stands ahead of the others.
 */
#include "common/debug_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace {

using test_support::ReadFile;

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = "debug_log_test_" + std::to_string(counter_++) + ".txt";
    // A file left by an earlier run would add its lines to those the test reads.
    std::remove(path_.c_str());
    common::DebugLog::SetEnabled(1);
    common::DebugLog::SetPath(path_.c_str());
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
  // Static, because googletest makes a new fixture object for each test; an ordinary member would
  // give every test the same file name.
  static int counter_;
};
int DebugLogTest::counter_ = 0;

TEST(DebugLogDefaults, OnFromTheStartAtTheDefaultPath) {
  EXPECT_EQ(common::DebugLog::enabled(), 1);
  EXPECT_EQ(common::DebugLog::path(), "c:\\MailDgb.txt");
}

// Each text ends its line (a line end is added to one without) and every
// line starts with the local time; the texts after the stamps are as given.
TEST_F(DebugLogTest, EachTextIsALineThatStartsWithTheLocalTime) {
  struct Case {
    const char* name;
    // Held as a function so that the loop can remove the file and set the last error before the
    // write happens.
    std::function<void()> write;
    std::string lines;  // without the stamps
  };
  // Write takes its text literally, so "%d" stays, while Format and WriteWithLastError fill theirs
  // in. In the two-line case the CR before the inner line end is kept.
  const Case kCases[] = {
      {"no line end", [] { common::DebugLog::Write("An unexpected MAIL response was received"); },
       "An unexpected MAIL response was received\n"},
      {"its own line end", [] { common::DebugLog::Write("Already disconnected\n"); },
       "Already disconnected\n"},
      {"formatted", [] { common::DebugLog::Format("Cannot open file %s", "a.txt"); },
       "Cannot open file a.txt\n"},
      {"last error", [] { common::DebugLog::WriteWithLastError("GetLastError returns: %d"); },
       "GetLastError returns: 10060\n"},
      {"a per cent sign stays", [] { common::DebugLog::Write("server mail%d.example"); },
       "server mail%d.example\n"},
      {"two lines, each stamped", [] { common::DebugLog::Write("reply: 500-one\r\n500 two"); },
       "reply: 500-one\r\n500 two\n"},
      {"an empty text writes nothing", [] { common::DebugLog::Write(""); }, ""},
  };
  for (const Case& c : kCases) {
    std::remove(path_.c_str());
    // This is the number the "last error" case expects in its line, so it is set directly before
    // the write.
    platform::SetLastErrorCode(10060);
    c.write();
    const std::string file = ReadFile(path_);
    EXPECT_EQ(test_support::WithoutTimeStamps(file), c.lines) << c.name;
    std::istringstream lines(file);
    // An empty file gives no lines, so the case that writes nothing passes here without a stamp.
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(test_support::StartsWithTimeStamp(line)) << c.name << ": " << line;
    }
  }
}

// The stamp is the local time of the write, to the millisecond.
TEST_F(DebugLogTest, TheStampIsTheLocalTimeOfTheWrite) {
  // The two readings enclose the write, so its stamp has to lie between them, both ends included.
  const platform::LocalTime before = platform::GetLocalTime();
  common::DebugLog::Write("now");
  const platform::LocalTime after = platform::GetLocalTime();
  const std::string line = ReadFile(path_);
  // Has to end the test on failure: substr(19, 1) below throws on a line shorter than 19
  // characters.
  ASSERT_TRUE(test_support::StartsWithTimeStamp(line)) << line;
  auto stampOf = [](const platform::LocalTime& t) {
    char text[32];
    // Fixed widths with leading zeros make comparing the texts the same as comparing the times.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return std::string(text);
  };
  // The first 19 characters are the date and time down to the second. The milliseconds stay out of
  // the comparison, since stampOf gives none.
  const std::string written = line.substr(0, 19);
  EXPECT_LE(stampOf(before), written);
  EXPECT_GE(stampOf(after), written);
  EXPECT_EQ(line.substr(19, 1), ".");
}

TEST_F(DebugLogTest, SwitchedOffCreatesNoFile) {
  common::DebugLog::SetEnabled(0);
  common::DebugLog::Write("lost\n");
  common::DebugLog::SetEnabled(1);
  // Opening for reading does not create a file, so a failed open shows that none was written.
  std::ifstream in(path_);
  EXPECT_FALSE(in.good());
}

TEST_F(DebugLogTest, PathKeepsItsFirst255Characters) {
  std::string longPath(300, 'p');
  common::DebugLog::SetPath(longPath.c_str());
  EXPECT_EQ(common::DebugLog::path(), std::string(255, 'p'));
  // Sets the usual path again, so the shared log is not left pointing at the long name.
  common::DebugLog::SetPath(path_.c_str());
}

TEST_F(DebugLogTest, UnopenablePathLosesTheTextSilently) {
  common::DebugLog::SetPath("no/such/folder/log.txt");
  common::DebugLog::Write("lost\n");
  common::DebugLog::SetPath(path_.c_str());
  // The file must hold this text alone: the lost one is not kept back and written once a path
  // works.
  common::DebugLog::Write("kept\n");
  EXPECT_EQ(test_support::WithoutTimeStamps(ReadFile(path_)), "kept\n");
}

TEST_F(DebugLogTest, WritingKeepsTheThreadsLastError) {
  // Covers a write that succeeds and one whose file cannot be opened, as a failing open could
  // leave an error code of its own behind.
  for (const std::string& path : {path_, std::string("no/such/folder/log.txt")}) {
    common::DebugLog::SetPath(path.c_str());
    platform::SetLastErrorCode(10060);
    common::DebugLog::Write("text\n");
    common::DebugLog::Format("GetLastError returns: %d\n", 1);
    EXPECT_EQ(platform::GetLastErrorCode(), 10060u) << path;
  }
  common::DebugLog::SetPath(path_.c_str());
}

TEST_F(DebugLogTest, TextsFromSeveralThreadsNeverInterleave) {
  const int kThreads = 4, kTexts = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread writes 100 copies of its own letter, 'a' to 'd', so a mixed line shows up as a
      // wrong length or a foreign letter.
      std::string line(100, static_cast<char>('a' + t));
      line += '\n';
      for (int i = 0; i < kTexts; ++i) common::DebugLog::Write(line);
    });
  }
  // All threads must have finished before the file is read, or the count at the end could fall
  // short.
  for (auto& th : threads) th.join();
  std::istringstream in(ReadFile(path_));
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    line = test_support::WithoutTimeStamps(line);
    // Ends the test on a wrong length, which also keeps line[0] below from being read on an empty
    // line.
    ASSERT_EQ(line.size(), 100u);
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << line;
    ++lines;
  }
  // 4 threads with 200 texts each make 800 lines; fewer would mean that a text was lost.
  EXPECT_EQ(lines, kThreads * kTexts);
}

}  // namespace
