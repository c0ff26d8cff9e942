/*
 * Drives ClientSocket against real listeners on the loopback: calls without a socket, failed
 * connects, an echo exchange, and reads through an installed TLS channel. Create has to come
 * before Connect, and Connect before Send and Receive. Receive reports 0 when the peer has closed,
 * and the readiness calls return success apart from the answer, which they put in a bool. The TLS
 * test swaps in a fake channel to show that bytes already decrypted count as readable.
 */
#include "email/net/client_socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace {

class ClientSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint16_t granted;
    platform::StartSockets(0x0101, &granted);
  }
};

// Close gives -1 when there is no socket, and a second call gives the same, so repeated closing is
// allowed. An open socket gives 0.
TEST_F(ClientSocketTest, WithoutASocketNothingIsCalled) {
  email::ClientSocket s;
  char buf[4];
  EXPECT_FALSE(s.Connect("127.0.0.1", 25, nullptr));
  EXPECT_FALSE(s.Connect("127.0.0.1", 25));
  EXPECT_FALSE(s.Send("x", 1));
  EXPECT_EQ(s.Receive(buf, 4), 0);
  EXPECT_EQ(s.Close(), -1);
  EXPECT_EQ(s.Close(), -1);
}

// Close returning 0 shows that the failed connects left the created socket open.
TEST_F(ClientSocketTest, EmptyHostFailsAtOnceInTheLocalAddressForm) {
  email::ClientSocket s;
  ASSERT_TRUE(s.Create());
  EXPECT_FALSE(s.Connect("", 25, ""));
  EXPECT_FALSE(s.Connect(nullptr, 25, nullptr));
  EXPECT_EQ(s.Close(), 0);
}

// The port has a real listener, so the local address alone can make this connect fail. The error
// code is read straight after Connect, before another call can replace it.
TEST_F(ClientSocketTest, UnresolvableLocalAddressFailsWith10022BeforeConnecting) {
  uint16_t port = 0;
  platform::SocketHandle listener = platform::SocketListenLoopback(&port);
  email::ClientSocket s;
  ASSERT_TRUE(s.Create());
  EXPECT_FALSE(s.Connect("127.0.0.1", port, "no-such-host.invalid"));
  EXPECT_EQ(platform::GetLastErrorCode(), static_cast<uint32_t>(platform::kWsaEinval));
  platform::SocketClose(listener);
}

TEST_F(ClientSocketTest, ConnectSendReceiveAndPeerClose) {
  uint16_t port = 0;
  platform::SocketHandle listener = platform::SocketListenLoopback(&port);
  ASSERT_NE(listener, platform::kInvalidSocket);
  // Accepts one connection, echoes what a single read brings, and closes, which the client later
  // sees as the end of the stream.
  std::thread server([listener] {
    platform::SocketHandle c = platform::SocketAccept(listener);
    char buf[16];
    int n = platform::SocketRecv(c, buf, sizeof buf);
    platform::SocketSend(c, buf, n);
    platform::SocketClose(c);
  });
  email::ClientSocket s;
  ASSERT_TRUE(s.Create());
  ASSERT_TRUE(s.Connect("127.0.0.1", port, "127.0.0.1"));
  ASSERT_TRUE(s.Send("ping", 4));
  bool ready = false;
  ASSERT_TRUE(s.WaitReadable(5000, &ready));
  EXPECT_TRUE(ready);
  char buf[16];
  EXPECT_EQ(s.Receive(buf, sizeof buf), 4);
  // Once the thread is joined the peer has closed. An ended stream counts as readable, so the wait
  // reports ready and Receive then returns 0.
  server.join();
  ASSERT_TRUE(s.WaitReadable(5000, &ready));
  EXPECT_TRUE(ready);
  EXPECT_EQ(s.Receive(buf, sizeof buf), 0);
  EXPECT_EQ(s.Close(), 0);
  platform::SocketClose(listener);
}

}  // namespace

// A TLS channel holding decrypted bytes of its own: the socket's users see
// them first, and a readiness wait reports them without waiting on the
// silent socket. Its sends go out plain.
class HeldBytesChannel : public platform::TlsChannel {
 public:
  // The channel does not own the socket handle and never closes it. The counter belongs to the
  // test and must outlive the channel.
  HeldBytesChannel(platform::SocketHandle s, std::string held, int* shutdowns)
      : socket_(s), held_(std::move(held)), shutdowns_(shutdowns) {}
  bool Write(const void* data, int length) override {
    return platform::SocketSend(socket_, data, length) == length;
  }
  bool SendGathered() override { return true; }
  void SetSendStop(const std::atomic<bool>*) override {}
  // Hands out held bytes first, at most size of them, and goes to the socket only when none are
  // left. With "250 held\r\n" and size 4 it returns "250 " and keeps the other 6 bytes. The time
  // limit is ignored.
  int Read(void* buffer, int size, uint32_t) override {
    if (held_.empty()) return platform::SocketRecv(socket_, buffer, size);
    int n = size < static_cast<int>(held_.size()) ? size : static_cast<int>(held_.size());
    held_.copy(static_cast<char*>(buffer), static_cast<size_t>(n));
    held_.erase(0, static_cast<size_t>(n));
    return n;
  }
  bool HasBuffered() const override { return !held_.empty(); }
  // Counts through a pointer, so the test can read the total without reaching into a channel it
  // has given away.
  void Shutdown() override { ++*shutdowns_; }
  platform::TlsFailure failure() const override { return platform::TlsFailure::kNone; }
  const std::string& failureText() const override { return held_; }

 private:
  platform::SocketHandle socket_;
  std::string held_;
  int* shutdowns_;
};

TEST_F(ClientSocketTest, ReadinessWaitSeesBytesTheChannelHoldsBeforeTheSocket) {
  uint16_t port = 0;
  platform::SocketHandle listener = platform::SocketListenLoopback(&port);
  ASSERT_NE(listener, platform::kInvalidSocket);
  platform::SocketHandle peer = platform::kInvalidSocket;
  // The thread writes peer by reference, so peer may be read only after the join below.
  std::thread server([&] { peer = platform::SocketAccept(listener); });
  email::ClientSocket s;
  ASSERT_TRUE(s.Create());
  ASSERT_TRUE(s.Connect("127.0.0.1", port));
  server.join();
  int shutdowns = 0;
  const std::atomic<uint32_t> readWaitMs{1000};
  // Ownership passes to the socket here. The channel has to be built after Connect, because it
  // uses the connected handle.
  s.InstallTls(std::unique_ptr<platform::TlsChannel>(
                   new HeldBytesChannel(s.handle(), "250 held\r\n", &shutdowns)),
               readWaitMs);

  bool ready = false;
  ASSERT_TRUE(s.WaitReadable(300, &ready));
  EXPECT_TRUE(ready) << "the wait looked only at the silent socket";
  char buf[32];
  ASSERT_EQ(s.Receive(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "250 ");
  ASSERT_TRUE(s.IsReadable(&ready));
  EXPECT_TRUE(ready);
  // 10 held bytes less the 4 already read leave 6, although the buffer has room for 32.
  ASSERT_EQ(s.Receive(buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf, 6), "held\r\n");

  // Held bytes used up: the socket decides again.
  ASSERT_TRUE(s.WaitReadable(0, &ready));
  EXPECT_FALSE(ready);
  // The first byte the peer sends; until now readiness could come only from the held text.
  ASSERT_EQ(platform::SocketSend(peer, "x", 1), 1);
  ASSERT_TRUE(s.WaitReadable(5000, &ready));
  EXPECT_TRUE(ready);
  EXPECT_EQ(s.Receive(buf, sizeof buf), 1);

  EXPECT_EQ(s.Close(), 0);
  // Close must shut the channel down exactly once and leave the socket without TLS.
  EXPECT_EQ(shutdowns, 1);
  EXPECT_FALSE(s.isTls());
  platform::SocketClose(peer);
  platform::SocketClose(listener);
}
