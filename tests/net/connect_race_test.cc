// Connects to every address of a name, IPv6 and IPv4 alike, within a
// time-out, and stopped by Interrupt. Names resolve through a stub, so
// that one name can stand for loopback addresses that refuse, answer or
// never answer; no traffic leaves the loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "email/net/client_socket.h"
#include "tests/support/black_hole.h"

namespace {

using Stub = std::vector<std::pair<std::string, uint16_t>>;  // numeric host, port

// The stub's names. A look-up given up on goes on on its thread past its
// test, so the table is guarded and never destroyed.
std::mutex g_namesLock;
std::map<std::string, Stub>& g_names = *new std::map<std::string, Stub>();
// Counts calls of the stub, so a test can show that a numeric host is connected to without any
// look-up.
std::atomic<int> g_lookups{0};

// Replaces the whole table, so names from an earlier test are gone.
void SetNames(std::map<std::string, Stub> names) {
  std::lock_guard<std::mutex> hold(g_namesLock);
  g_names = std::move(names);
}
// The stub reads this again about every 10 ms, so setting it to 0 also releases a look-up that is
// already waiting.
std::atomic<uint32_t> g_lookupDelayMs{0};

// Stands in for the system's look-up: returns 0 with the addresses in table order, or an error
// code with a reason. The requested port is ignored because table entries carry their own, which
// is why the tests connect to names with port 0. A name with an empty list succeeds without
// addresses, which is a different failure from an unknown name.
uint32_t StubLookup(const char* host, uint16_t, std::vector<platform::SocketAddress>* addresses,
                    std::string* reason) {
  ++g_lookups;
  // The unsigned difference stays right when the tick counter wraps round to 0.
  const uint32_t start = platform::TickCount();
  while (platform::TickCount() - start < g_lookupDelayMs.load()) platform::SleepMs(10);
  addresses->clear();
  Stub entries;
  {
    // Only the copying of the entries happens under the lock; resolving them below does not hold
    // up SetNames.
    std::lock_guard<std::mutex> hold(g_namesLock);
    auto found = g_names.find(host);
    if (found == g_names.end()) {
      *reason = "no such name in the stub";
      return platform::kWsaEinval;
    }
    entries = found->second;
  }
  for (const auto& entry : entries) {
    std::vector<platform::SocketAddress> one;
    // Takes one address for each entry, and leaves out an entry that does not resolve.
    if (platform::ResolveAll(entry.first.c_str(), entry.second, true, &one, nullptr) == 0)
      addresses->push_back(one[0]);
  }
  return 0;
}

// Listening makes the system pick a free port, and closing at once leaves that port with no
// listener, so a connect to it is refused.
uint16_t ClosedPort(bool ipv6) {
  uint16_t port = 0;
  platform::SocketClose(platform::SocketListenLoopback(&port, ipv6));
  return port;
}

// Gives a test one answering listener in each address family and an address that never answers.
// The stub is installed for all ClientSocket objects, so TearDown has to take it out again.
class ConnectRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint16_t granted;
    platform::StartSockets(0x0202, &granted);
    email::ClientSocket::SetNameLookup(StubLookup);
    // A delay left over from an earlier test would slow the look-ups of this one.
    g_lookupDelayMs = 0;
    v4_ = platform::SocketListenLoopback(&v4Port_, false);
    v6_ = platform::SocketListenLoopback(&v6Port_, true);
    ASSERT_NE(v4_, platform::kInvalidSocket);
    ASSERT_NE(v6_, platform::kInvalidSocket) << "no IPv6 loopback";
    ASSERT_TRUE(hole_.ready()) << "no black-holed address can be made here";
  }
  void TearDown() override {
    email::ClientSocket::SetNameLookup(nullptr);
    platform::SocketClose(v4_);
    platform::SocketClose(v6_);
  }

  platform::SocketHandle v4_ = platform::kInvalidSocket, v6_ = platform::kInvalidSocket;
  uint16_t v4Port_ = 0, v6Port_ = 0;
  test_support::BlackHole hole_;
};

// Writes an address through the same formatter as the expected peer texts need, IPv6 brackets
// included. Gives "" when the host does not resolve.
std::string Text(const char* host, uint16_t port) {
  std::vector<platform::SocketAddress> a;
  platform::ResolveAll(host, port, true, &a, nullptr);
  return a.empty() ? "" : platform::SocketAddressText(a[0]);
}

// Names list refusing, silent and answering addresses in different orders. A refusal or a silence
// must not end the connect while another address can still answer.
TEST_F(ConnectRaceTest, EveryAddressIsTriedAndTheFirstToConnectWins) {
  const uint16_t closed4 = ClosedPort(false), closed6 = ClosedPort(true), hole = hole_.port();
  SetNames({
      {"refuses-then-works.test", {{"::1", closed6}, {"127.0.0.1", v4Port_}}},
      {"v4-refuses.test", {{"127.0.0.1", closed4}, {"::1", v6Port_}}},
      {"silent-then-works.test", {{"127.0.0.1", hole}, {"::1", v6Port_}}},
      {"silent-twice.test", {{"127.0.0.1", hole}, {"127.0.0.1", hole}, {"127.0.0.1", v4Port_}}},
      {"all-refuse.test", {{"::1", closed6}, {"127.0.0.1", closed4}}},
      {"silent.test", {{"127.0.0.1", hole}}},
      {"empty.test", {}},
  });
  const struct {
    const char* host;
    uint16_t port;
    const char* local;
    uint32_t timeoutMs;
    std::string peer;     // the winner; "" when the connect fails
    uint32_t error;       // on failure
    std::string failure;  // a part of connectFailure() on failure
    int lookups;          // name look-ups made
  } cases[] = {
      {"127.0.0.1", v4Port_, "", 5000, Text("127.0.0.1", v4Port_), 0, "", 0},
      {"::1", v6Port_, "", 5000, Text("::1", v6Port_), 0, "", 0},
      {"::1", v6Port_, "::1", 5000, Text("::1", v6Port_), 0, "", 0},
      {"[::1]", v6Port_, "[::1]", 5000, Text("::1", v6Port_), 0, "", 0},
      {"refuses-then-works.test", 0, "", 5000, Text("127.0.0.1", v4Port_), 0, "", 1},
      {"v4-refuses.test", 0, "", 5000, Text("::1", v6Port_), 0, "", 1},
      {"silent-then-works.test", 0, "", 5000, Text("::1", v6Port_), 0, "", 1},
      {"silent-twice.test", 0, "", 5000, Text("127.0.0.1", v4Port_), 0, "", 1},
      {"silent-then-works.test", 0, "127.0.0.1", 600, "", platform::kWsaEtimedout,
       "[::1]:" + std::to_string(v6Port_) + ": no local address of this family", 1},
      {"all-refuse.test", 0, "", 5000, "", platform::kWsaEconnrefused, Text("::1", closed6) + ": ",
       1},
      {"all-refuse.test", 0, "", 5000, "", platform::kWsaEconnrefused,
       "; " + Text("127.0.0.1", closed4) + ": ", 1},
      {"silent.test", 0, "", 600, "", platform::kWsaEtimedout, "no connection within 600 ms", 1},
      {"127.0.0.1", hole, "", 600, "", platform::kWsaEtimedout, "no connection within 600 ms", 0},
      {"empty.test", 0, "", 5000, "", platform::kWsaEinval, "empty.test: no address", 1},
      {"unknown.test", 0, "", 5000, "", platform::kWsaEinval, "no such name in the stub", 1},
      {"0177.0.0.1", v4Port_, "", 5000, "", platform::kWsaEinval, "numeric address", 0},
      {"127.1", v4Port_, "", 5000, "", platform::kWsaEinval, "numeric address", 0},
      {".refuses-then-works.test", 0, "", 5000, "", platform::kWsaEinval, "a leading dot", 0},
      {"127.0.0.1", v4Port_, "::1", 5000, "", platform::kWsaEafnosupport,
       "no local address of this family", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " from " + c.local + " within " +
                 std::to_string(c.timeoutMs));
    // The count is per case, so it starts again from 0 here.
    g_lookups = 0;
    std::atomic<uint32_t> timeout{c.timeoutMs};
    email::ClientSocket s;
    ASSERT_TRUE(s.Create());
    const bool connected = s.Connect(c.host, c.port, c.local, &timeout);
    // Read at once, since the calls below could replace the last error.
    const uint32_t error = platform::GetLastErrorCode();
    EXPECT_EQ(connected, !c.peer.empty()) << s.connectFailure();
    if (connected) {
      EXPECT_EQ(s.PeerText(), c.peer);
      EXPECT_TRUE(s.PeerIsLoopback());
    } else {
      EXPECT_EQ(error, c.error);
      // Looks for a part of the text only, because a failure with several addresses lists them
      // joined by "; ".
      EXPECT_NE(s.connectFailure().find(c.failure), std::string::npos) << s.connectFailure();
      EXPECT_EQ(s.PeerText(), "");  // Create's socket: no peer
    }
    EXPECT_EQ(g_lookups.load(), c.lookups);
    s.Close();
  }
}

// A name look-up that takes longer than the time-out ends the connect;
// the look-up is left to finish on its own thread.
TEST_F(ConnectRaceTest, SlowNameLookUpEndsWithTheTimeOut) {
  SetNames({{"slow.test", {{"127.0.0.1", v4Port_}}}});
  // Five times the 300 ms limit, so the time-out comes while the look-up is still waiting.
  g_lookupDelayMs = 1500;
  std::atomic<uint32_t> timeout{300};
  email::ClientSocket s;
  ASSERT_TRUE(s.Create());
  EXPECT_FALSE(s.Connect("slow.test", 0, "", &timeout));
  EXPECT_EQ(platform::GetLastErrorCode(), platform::kWsaEtimedout);
  EXPECT_EQ(s.connectFailure(), "slow.test: the name look-up took longer than 300 ms");
  // The same name once it answers in time.
  g_lookupDelayMs = 0;
  // The same socket connects after its failure without another Create. The limit is raised as
  // well, so only a real failure could end this attempt.
  timeout = 5000;
  EXPECT_TRUE(s.Connect("slow.test", 0, "", &timeout)) << s.connectFailure();
}

// Interrupt ends a connect in each of its waits, with or without a
// time-out, and the socket stays for its owner to close.
TEST_F(ConnectRaceTest, InterruptEndsAConnectUnderWay) {
  SetNames(
      {{"slow.test", {{"127.0.0.1", v4Port_}}}, {"silent.test", {{"127.0.0.1", hole_.port()}}}});
  // The look-up delay of 3000 ms is far beyond the 300 ms before Interrupt, so the first case is
  // stopped during the look-up. The other two have no delay and are stopped while waiting for the
  // silent address.
  const struct {
    const char* name;
    const char* host;
    uint16_t port;
    uint32_t lookupDelayMs;
  } cases[] = {
      {"name look-up", "slow.test", 0, 3000},
      {"TCP connect to a silent address", "127.0.0.1", hole_.port(), 0},
      {"TCP connect to a silent address of a name", "silent.test", 0, 0},
  };
  for (const auto& c : cases) {
    for (bool bounded : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (bounded ? " within 60 s" : " without a time-out"));
      g_lookupDelayMs = c.lookupDelayMs;
      // 60 s is far longer than the stopper's 300 ms, so the interruption has to end the connect
      // and the error must be kWsaEintr, not a time-out.
      std::atomic<uint32_t> timeout{60000};
      email::ClientSocket s;
      ASSERT_TRUE(s.Create());
      // Interrupt comes from a second thread because Connect blocks this one. The pause lets
      // Connect get into its wait first.
      std::thread stopper([&s] {
        platform::SleepMs(300);
        s.Interrupt();
      });
      EXPECT_FALSE(s.Connect(c.host, c.port, "", bounded ? &timeout : nullptr));
      EXPECT_EQ(platform::GetLastErrorCode(), platform::kWsaEintr) << s.connectFailure();
      // The thread holds a reference to s, so it must end before s is closed and destroyed.
      stopper.join();
      EXPECT_TRUE(s.isOpen());
      EXPECT_EQ(s.Close(), 0);
    }
  }
}

}  // namespace
