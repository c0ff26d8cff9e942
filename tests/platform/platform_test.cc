/*
 * Runs the platform layer against the real system: UUID text, files, the error code, English date
 * names and sockets. The file tests write under fixed names in the working directory and remove
 * those files at the end. The socket tests share a fixture that opens a new loopback listener for
 * each test, and the test process holds both ends of a connection.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

TEST(Platform, UuidIsLowerCaseHexInGroups) {
  std::string a = platform::NewUuidText(), b = platform::NewUuidText();
  ASSERT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  for (size_t i = 0; i < a.size(); ++i) {
    // Hyphens at these places split the 36 characters into groups of 8, 4, 4, 4 and 12.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(a[i], '-') << a;
    } else {
      EXPECT_TRUE((a[i] >= '0' && a[i] <= '9') || (a[i] >= 'a' && a[i] <= 'f')) << a;
    }
  }
}

std::string Slurp(const char* path) {
  std::string out;
  std::FILE* f = std::fopen(path, "rb");
  // A marker rather than an empty text, so a missing file cannot pass for an empty one.
  if (f == nullptr) return "<none>";
  char buffer[256];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, got);
  std::fclose(f);
  return out;
}

// The old file stands until a complete new one replaces it.
TEST(Platform, WholeFileWriterReplacesOnlyOnACompleteCommit) {
  struct Case {
    const char* what;
    bool abandon, commit;
    const char* expected;
  };
  const Case cases[] = {
      {"committed", false, true, "new bytes"},
      {"abandoned", true, true, "old"},
      {"never committed", false, false, "old"},
  };
  for (const Case& c : cases) {
    std::FILE* old = std::fopen("whole.txt", "wb");
    std::fputs("old", old);
    std::fclose(old);
    {
      // The writer is destroyed at the end of this block, so the check after it also covers what
      // the destructor leaves when nothing was committed.
      platform::WholeFileWriter writer;
      ASSERT_TRUE(writer.Open("whole.txt"));
      EXPECT_TRUE(writer.Write("new ", 4));
      EXPECT_EQ(Slurp("whole.txt"), "old") << c.what;  // nothing seen before the commit
      EXPECT_TRUE(writer.Write("bytes", 5));
      if (c.abandon) writer.Abandon();
      if (c.commit) {
        // After Abandon, Commit must report failure.
        EXPECT_EQ(writer.Commit(), !c.abandon) << c.what;
      }
    }
    EXPECT_EQ(Slurp("whole.txt"), c.expected) << c.what;
  }
  std::remove("whole.txt");
  platform::WholeFileWriter nowhere;
  EXPECT_FALSE(nowhere.Open("no-such-dir/whole.txt"));
  EXPECT_FALSE(nowhere.Commit());
}

TEST(Platform, OnlyRegularFilesOpenForReading) {
  EXPECT_EQ(platform::OpenFileForReading("."), nullptr);
  EXPECT_EQ(platform::OpenFileForReading("no-such-file.txt"), nullptr);
  std::FILE* f = std::fopen("regular.txt", "wb");
  std::fclose(f);
  f = platform::OpenFileForReading("regular.txt");
  EXPECT_NE(f, nullptr);
  if (f) std::fclose(f);
  std::remove("regular.txt");
}

// The step counter forces the order: the other thread stores 22, this one stores 10060, and only
// then does the other read. A code shared by both threads would give 10060 there.
TEST(Platform, LastErrorIsPerThread) {
  std::atomic<int> step{0};
  uint32_t seenByOther = 0;
  std::thread other([&] {
    platform::SetLastErrorCode(22);
    step = 1;
    while (step != 2) std::this_thread::yield();
    seenByOther = platform::GetLastErrorCode();
  });
  while (step != 1) std::this_thread::yield();
  platform::SetLastErrorCode(10060);
  step = 2;
  uint32_t seenHere = platform::GetLastErrorCode();
  other.join();
  EXPECT_EQ(seenHere, 10060u);
  EXPECT_EQ(seenByOther, 22u);
}

// Day numbers start at 0, month numbers at 1.
TEST(Platform, EnglishNames) {
  EXPECT_STREQ(platform::EnglishDayName(0), "Sun");
  EXPECT_STREQ(platform::EnglishDayName(6), "Sat");
  EXPECT_STREQ(platform::EnglishMonthName(1), "Jan");
  EXPECT_STREQ(platform::EnglishMonthName(12), "Dec");
  platform::LocalTime t = platform::GetLocalTime();
  EXPECT_GE(t.year, 2000);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
}

TEST(Platform, SocketsStartAndGrantVersionOneOne) {
  uint16_t granted = 0;
  ASSERT_EQ(platform::StartSockets(0x0101, &granted), 0);
  EXPECT_EQ(granted, 0x0101);
}

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    uint16_t granted;
    platform::StartSockets(0x0101, &granted);
    listener_ = platform::SocketListenLoopback(&port_);
    // A fatal failure here makes GoogleTest skip the test body, yet TearDown still runs.
    ASSERT_NE(listener_, platform::kInvalidSocket);
  }
  void TearDown() override { platform::SocketClose(listener_); }
  platform::SocketHandle listener_ = platform::kInvalidSocket;
  uint16_t port_ = 0;
};

TEST_F(Loopback, WaitReadableReturnsWhenDataArrivesAndReportsClose) {
  platform::SocketHandle c = platform::SocketCreate();
  uint32_t addr;
  ASSERT_TRUE(platform::ResolveIpv4("127.0.0.1", &addr));
  ASSERT_EQ(platform::SocketConnect(c, addr, port_), 0);
  platform::SocketHandle s = platform::SocketAccept(listener_);
  ASSERT_NE(s, platform::kInvalidSocket);
  // Nothing has been sent yet, so a wait of 0 ms must report no data.
  EXPECT_EQ(platform::SocketWaitReadable(c, 0), 0);
  std::thread writer([s] {
    platform::SleepMs(50);
    platform::SocketSend(s, "hi", 2);
  });
  uint32_t start = platform::TickCount();
  EXPECT_EQ(platform::SocketWaitReadable(c, 5000), 1);
  // The data comes after about 50 ms. The bound leaves room for a slow machine but still catches a
  // wait that lasts its full 5000 ms.
  EXPECT_LT(platform::TickCount() - start, 4000u);
  writer.join();
  char buf[8];
  EXPECT_EQ(platform::SocketRecv(c, buf, sizeof buf), 2);
  platform::SocketClose(s);
  // A close by the peer also counts as readable; the receive then returns 0, the end of the
  // stream.
  EXPECT_EQ(platform::SocketWaitReadable(c, 1000), 1);
  EXPECT_EQ(platform::SocketRecv(c, buf, sizeof buf), 0);
  platform::SocketClose(c);
}

TEST_F(Loopback, RefusedConnectAndUnresolvableNameGiveWinsockCodes) {
  // With the listener gone, nothing accepts on port_ and the connect is refused. Resetting
  // listener_ keeps TearDown from closing the old handle again.
  platform::SocketClose(listener_);
  listener_ = platform::kInvalidSocket;
  platform::SocketHandle c = platform::SocketCreate();
  uint32_t addr;
  ASSERT_TRUE(platform::ResolveIpv4("127.0.0.1", &addr));
  EXPECT_EQ(platform::SocketConnect(c, addr, port_), -1);
  EXPECT_EQ(platform::GetLastErrorCode(), static_cast<uint32_t>(platform::kWsaEconnrefused));
  platform::SocketClose(c);
  // The top-level domain "invalid" is reserved for names that do not exist.
  EXPECT_FALSE(platform::ResolveIpv4("no-such-host.invalid", &addr));
  EXPECT_EQ(platform::GetLastErrorCode(), static_cast<uint32_t>(platform::kWsaEinval));
}

}  // namespace
