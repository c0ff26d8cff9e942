#include "email/net/client_socket.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class ClientSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint16_t granted;
    platform::StartSockets(0x0101, &granted);
  }
};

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

TEST_F(ClientSocketTest, EmptyHostFailsAtOnceInTheLocalAddressForm) {
  email::ClientSocket s;
  ASSERT_TRUE(s.Create());
  EXPECT_FALSE(s.Connect("", 25, ""));
  EXPECT_FALSE(s.Connect(nullptr, 25, nullptr));
  EXPECT_EQ(s.Close(), 0);
}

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
  server.join();
  ASSERT_TRUE(s.WaitReadable(5000, &ready));
  EXPECT_TRUE(ready);
  EXPECT_EQ(s.Receive(buf, sizeof buf), 0);
  EXPECT_EQ(s.Close(), 0);
  platform::SocketClose(listener);
}

}  // namespace
