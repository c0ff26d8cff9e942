// The connection under every protocol session, driven by a small protocol
// of the test's own (greeting and replies "+OK ...", goodbye "BYE"):
// connect start-up, goodbye, drops, reconnects, Abandon, and the cut-off
// for destruction, also of a TLS send blocked on a server that stopped
// reading.
#include "email/net/connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "common/debug_log.h"
#include "email/net/reply_limits.h"
#include "platform/platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/tls/tls_test_env.h"

namespace {

using email::ReadOutcome;
using email::ServerAddress;
using email::TlsMode;
using test_support::LogCapture;
using test_support::LoopbackServer;
using test_support::Peer;

// Far below every time-out the rows set (60 s), far above a loaded
// machine's delays.
constexpr uint32_t kSlackMs = 2500;

const email::ConnectionTexts kTexts = {
    "refused %s: %s, %d\n",
    "no socket %d\n",
    "no greeting\n",
    "TLS with %s failed: %s, %d\n",
    "already disconnected\n",
    email::MailProtocol::kSmtp,
};

// One reply is one line.
class LineRule : public email::ReplyRule {
 public:
  bool IsComplete(const email::ReplyBuffer& reply) const override {
    return reply.EndsWith("\r\n");
  }
  std::string HistoryText(const email::ReplyBuffer& reply) const override { return reply.Text(); }
  email::WaitStyle waitStyle() const override { return email::WaitStyle::kWithinTimeLeft; }
};

class LineSession : public email::Connection {
 public:
  LineSession() : Connection(kTexts, 60000, kDefaultHistorySlots) {}
  ~LineSession() override { SayGoodbye(); }

  bool Connect(const char* host, uint16_t port, TlsMode tls = TlsMode::kNone) {
    std::lock_guard<std::recursive_mutex> hold(lock());
    ServerAddress target;
    target.host = host;
    target.port = port;
    target.tls = tls;
    if (!Open(host, target, nullptr)) return false;
    MarkReady();
    return true;
  }
  // Sends `text`; true when the reply is "+OK".
  bool Command(const std::string& text) {
    std::lock_guard<std::recursive_mutex> hold(lock());
    return connected() != 0 && SendText(text) && ReadLine();
  }
  // Holds the session lock while `work` runs.
  void WhileHeld(const std::function<void()>& work) {
    std::lock_guard<std::recursive_mutex> hold(lock());
    work();
  }
  int forgotten() const { return forgotten_; }

 private:
  bool Quit(bool) override { return SendText("BYE\r\n") && ReadLine(); }
  bool ReadGreeting() override { return ReadLine(); }
  void LogConnectFailure(const ServerAddress&, const char*) override {
    common::DebugLog::WriteWithLastError("no connection %d\n");
  }
  void ForgetConnection() override { ++forgotten_; }

  bool ReadLine() {
    if (connected() == 0) return false;
    email::ReplyBuffer reply(256, 4096);
    email::ReadSettings settings;
    settings.maxBytes = 4096;
    if (ReadReply(LineRule(), settings, &reply) != ReadOutcome::kComplete) return false;
    if (reply.View().substr(0, 3) == "+OK") return true;
    history().Push(reply.Text());
    return false;
  }

  std::atomic<int> forgotten_{0};
};

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint16_t granted;
    platform::StartSockets(0x0101, &granted);
  }
};

// Greets, then answers every line "+OK" until the client closes.
void Agreeable(Peer& peer) {
  peer.Send("+OK hello\r\n");
  while (!peer.ReadLine().empty()) peer.Send("+OK\r\n");
}

struct LifecycleCase {
  const char* name;
  LoopbackServer::Script script;
  int connections;
  // Runs on a fresh session (time-out 60 s) connected to the server's port;
  // answers what the row expects to be true.
  std::function<bool(LineSession*, uint16_t port)> run;
  int connected;           // afterwards
  const char* log;         // everything the row wrote
  const char* transcript;  // everything the server received, destruction included
};

TEST_F(ConnectionTest, Lifecycle) {
  const LifecycleCase kCases[] = {
      {"refused greeting: goodbye, then closed",
       [](Peer& peer) {
         peer.Send("-NO\r\n");
         if (!peer.ReadLine().empty()) peer.Send("+OK bye\r\n");
       },
       1, [](LineSession* s, uint16_t port) { return !s->Connect("127.0.0.1", port); }, 0,
       "no greeting\n", "BYE\r\n"},
      {"silent greeting: dropped without a goodbye, 10060",
       [](Peer& peer) { peer.Drain(); }, 1,
       [](LineSession* s, uint16_t port) {
         s->SetTimeoutMs(300);
         return !s->Connect("127.0.0.1", port) && platform::GetLastErrorCode() == 10060u &&
                !s->socket().isOpen();
       },
       0, "no greeting\n", ""},
      {"no server: the connect's own error stays, no socket",
       [](Peer&) {}, 1,
       [](LineSession* s, uint16_t) {
         // A port nobody listens on: one the server had and closed.
         uint16_t closed = 0;
         platform::SocketClose(platform::SocketListenLoopback(&closed));
         return !s->Connect("127.0.0.1", closed) && platform::GetLastErrorCode() != 0 &&
                !s->socket().isOpen() && s->ready() == 0;
       },
       0, nullptr, ""},
      {"disconnect: goodbye answered, socket closed, state forgotten",
       Agreeable, 1,
       [](LineSession* s, uint16_t port) {
         return s->Connect("127.0.0.1", port) && s->ready() == 1 && s->Disconnect() &&
                !s->socket().isOpen() && s->ready() == 0 && s->forgotten() >= 1;
       },
       0, "", "BYE\r\n"},
      {"disconnect twice: the second finds nothing",
       Agreeable, 1,
       [](LineSession* s, uint16_t port) {
         return s->Connect("127.0.0.1", port) && s->Disconnect() && !s->Disconnect();
       },
       0, "already disconnected\n", "BYE\r\n"},
      {"reconnect while connected: the first closed without a goodbye",
       Agreeable, 2,
       [](LineSession* s, uint16_t port) {
         return s->Connect("127.0.0.1", port) && s->Command("ONE\r\n") &&
                s->Connect("127.0.0.1", port) && s->Command("TWO\r\n");
       },
       1, "", "ONE\r\nTWO\r\nBYE\r\n"},
      {"a server that closes: the read drops the connection, no goodbye",
       [](Peer& peer) {
         peer.Send("+OK hello\r\n");
         peer.ReadLine();
         peer.Close();
       },
       1,
       [](LineSession* s, uint16_t port) {
         return s->Connect("127.0.0.1", port) && !s->Command("ONE\r\n") &&
                platform::GetLastErrorCode() == 10054u && s->ready() == 0;
       },
       0, "", "ONE\r\n"},
      {"abandon: not while another thread holds the session, then dropped",
       Agreeable, 1,
       [](LineSession* s, uint16_t port) {
         if (!s->Connect("127.0.0.1", port)) return false;
         bool standing = false;
         s->WhileHeld([&] {
           std::thread other([s] { s->Abandon(); });
           other.join();
           standing = s->connected() == 1 && s->socket().isOpen();
         });
         s->Abandon();
         return standing && !s->socket().isOpen();
       },
       0, "", ""},
  };
  for (const LifecycleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    LogCapture log("connection_lifecycle.log");
    LoopbackServer server(c.script, c.connections, 5000);
    {
      LineSession session;
      platform::SetLastErrorCode(0);
      EXPECT_TRUE(c.run(&session, server.port()));
      EXPECT_EQ(session.connected(), c.connected);
      if (c.log != nullptr) {
        EXPECT_EQ(log.Text(), c.log);
      }
    }
    if (c.connections == 1 && server.accepted() == 0) {
      continue;  // the row never reached the server
    }
    server.Join();
    EXPECT_EQ(server.Transcript(), c.transcript);
  }
}

// An idle connection standing at destruction after a Cancel says goodbye
// but waits for its answer only kGoodbyeTimeoutMs, not the 60 s time-out.
TEST_F(ConnectionTest, CancelledIdleConnectionsGoodbyeWaitsBriefly) {
  LogCapture log("connection_goodbye.log");
  LoopbackServer server(
      [](Peer& peer) {
        peer.Send("+OK hello\r\n");
        peer.Drain();  // reads the goodbye, never answers it
      },
      1, 10000);
  uint32_t start = 0;
  {
    LineSession session;
    ASSERT_TRUE(session.Connect("127.0.0.1", server.port()));
    session.Cancel();
    EXPECT_EQ(session.connected(), 1) << "an idle connection is not cut off";
    start = platform::TickCount();
  }
  const uint32_t spent = platform::TickCount() - start;
  EXPECT_LE(spent, email::ReplyDeadlineMs(email::kGoodbyeTimeoutMs) + kSlackMs);
  server.Join();
  EXPECT_EQ(server.Transcript(), "BYE\r\n");
}

uint16_t TlsPort(const std::string& name) {
  return tls_test::PortIn(tls_test::Env("MAILSIFT_TLS_SERVER_DIR") + "/ports", name);
}

// The object's destruction (Cancel, then the session's destructor) while
// another thread's TLS send is blocked on a server that stopped reading
// ends within one wait step, as it does for a plain send; the session's
// time-out (60 s) never comes into it.
TEST_F(ConnectionTest, DestroyDuringABlockedTlsSendEndsPromptly) {
  if (TlsPort("deaf") == 0) GTEST_SKIP() << "no TLS servers: run through ctest (fixture tls_servers)";
  std::string why;
  if (!tls_test::AuthorityTrusted(&why)) GTEST_SKIP() << why;
  LogCapture log("connection_tls_send.log");
  LineSession* session = new LineSession;
  ASSERT_TRUE(session->Connect("localhost", TlsPort("deaf"), TlsMode::kImplicit)) << log.Text();
  ASSERT_TRUE(session->socket().isTls());
  std::atomic<bool> sending{false};
  bool sent = true;
  // Far more than the socket buffers of both ends hold.
  const std::string blob(64 << 20, 'x');
  std::thread sender([&] {
    sending = true;
    sent = session->Command(blob);
  });
  while (!sending) platform::SleepMs(1);
  // The send cannot end before the cancel (nobody reads); this pause only
  // lets it fill the buffers and block, which the result does not depend on.
  platform::SleepMs(500);
  const uint32_t cancelledAt = platform::TickCount();
  session->Cancel();
  sender.join();
  delete session;
  const uint32_t spent = platform::TickCount() - cancelledAt;
  EXPECT_FALSE(sent);
  EXPECT_LE(spent, email::kWaitStepMs + kSlackMs);
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
