#include "common/debug_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/files.h"

namespace {

using test_support::ReadFile;

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = "debug_log_test_" + std::to_string(counter_++) + ".txt";
    std::remove(path_.c_str());
    common::DebugLog::SetEnabled(1);
    common::DebugLog::SetPath(path_.c_str());
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
  static int counter_;
};
int DebugLogTest::counter_ = 0;

TEST(DebugLogDefaults, OnFromTheStartAtTheDefaultPath) {
  EXPECT_EQ(common::DebugLog::enabled(), 1);
  EXPECT_EQ(common::DebugLog::path(), "c:\\MailDgb.txt");
}

TEST_F(DebugLogTest, TextsRunOnUntilTheyEndInALineEnd) {
  common::DebugLog::Write("first ");
  common::DebugLog::Write("second\n");
  common::DebugLog::Format("Cannot open file %s\n", "a.txt");
  common::DebugLog::Format("GetLastError returns: %d\n", 10060);
  EXPECT_EQ(ReadFile(path_), "first second\nCannot open file a.txt\nGetLastError returns: 10060\n");
}

TEST_F(DebugLogTest, PercentSignsInAWrittenTextStayAsTheyAre) {
  common::DebugLog::Write("server mail%d.example\n");
  EXPECT_EQ(ReadFile(path_), "server mail%d.example\n");
}

TEST_F(DebugLogTest, SwitchedOffCreatesNoFile) {
  common::DebugLog::SetEnabled(0);
  common::DebugLog::Write("lost\n");
  common::DebugLog::SetEnabled(1);
  std::ifstream in(path_);
  EXPECT_FALSE(in.good());
}

TEST_F(DebugLogTest, PathKeepsItsFirst255Characters) {
  std::string longPath(300, 'p');
  common::DebugLog::SetPath(longPath.c_str());
  EXPECT_EQ(common::DebugLog::path(), std::string(255, 'p'));
  common::DebugLog::SetPath(path_.c_str());
}

TEST_F(DebugLogTest, UnopenablePathLosesTheTextSilently) {
  common::DebugLog::SetPath("no/such/folder/log.txt");
  common::DebugLog::Write("lost\n");
  common::DebugLog::SetPath(path_.c_str());
  common::DebugLog::Write("kept\n");
  EXPECT_EQ(ReadFile(path_), "kept\n");
}

TEST_F(DebugLogTest, WritingKeepsTheThreadsLastError) {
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
      std::string line(100, static_cast<char>('a' + t));
      line += '\n';
      for (int i = 0; i < kTexts; ++i) common::DebugLog::Write(line);
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream in(ReadFile(path_));
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ASSERT_EQ(line.size(), 100u);
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << line;
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kTexts);
}

}  // namespace
