// The TLS layer against real TLS servers on loopback (tests/servers/
// tls_server.py, started by the CTest fixture) with a certificate authority
// made for this run: a sound session carries data both ways, and every
// faulty server fails the handshake with the right reason before a byte of
// application data reaches the server.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "email/net/client_socket.h"
#include "platform/platform.h"
#include "platform/tls.h"
#include "tests/tls/tls_test_env.h"

namespace {

using platform::TlsChannel;
using platform::TlsFailure;
using tls_test::AuthorityTrusted;
using tls_test::Env;
using tls_test::PortIn;
using tls_test::Slurp;

uint16_t Port(const std::string& name) {
  return PortIn(Env("MAILSIFT_TLS_SERVER_DIR") + "/ports", name);
}

class TlsChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint16_t granted;
    platform::StartSockets(0x0101, &granted);
    if (Port("good") == 0)
      GTEST_SKIP() << "no TLS servers: run through ctest (fixture tls_servers)";
  }
  void TearDown() override {
    if (socket_ != platform::kInvalidSocket) platform::SocketClose(socket_);
  }

  // A TCP connection to the listener `name`, then the handshake for
  // `serverName`.
  std::unique_ptr<TlsChannel> Connect(const std::string& name, const char* serverName,
                                      uint32_t timeoutMs = 10000) {
    socket_ = platform::SocketCreate();
    uint32_t address = 0;
    EXPECT_TRUE(platform::ResolveIpv4("127.0.0.1", &address));
    EXPECT_EQ(platform::SocketConnect(socket_, address, Port(name)), 0) << name;
    return platform::TlsConnect(socket_, serverName, timeoutMs, &failure_, &text_);
  }

  static bool Send(TlsChannel& channel, const std::string& text) {
    return channel.Write(text.data(), static_cast<int>(text.size()));
  }

  // Reads exactly `n` bytes (fewer when the session ends or fails).
  static std::string ReadBytes(TlsChannel& channel, size_t n) {
    std::string got;
    char buffer[7000];
    while (got.size() < n) {
      size_t want = n - got.size() < sizeof buffer ? n - got.size() : sizeof buffer;
      int rc = channel.Read(buffer, static_cast<int>(want), 10000);
      if (rc <= 0) break;
      got.append(buffer, static_cast<size_t>(rc));
    }
    return got;
  }

  platform::SocketHandle socket_ = platform::kInvalidSocket;
  TlsFailure failure_ = TlsFailure::kNone;
  std::string text_;
};

TEST_F(TlsChannelTest, SoundSessionCarriesDataBothWaysAndEndsCleanly) {
  std::string why;
  if (!AuthorityTrusted(&why)) GTEST_SKIP() << why;
  for (const char* serverName : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(serverName);
    std::unique_ptr<TlsChannel> channel = Connect("good", serverName);
    ASSERT_TRUE(channel) << platform::TlsFailureName(failure_) << ": " << text_;
    EXPECT_FALSE(channel->HasBuffered());

    ASSERT_TRUE(Send(*channel, "echo hello there\n"));
    EXPECT_EQ(ReadBytes(*channel, 12), "hello there\n");

    // Decrypted bytes beyond what a read takes stay inside, and a
    // readiness wait must see them without the socket.
    ASSERT_TRUE(Send(*channel, "send 300\n"));
    std::string first = ReadBytes(*channel, 10);
    EXPECT_TRUE(channel->HasBuffered());
    std::string rest = ReadBytes(*channel, 290);
    std::string all = first + rest;
    ASSERT_EQ(all.size(), 300u);
    for (size_t i = 0; i < all.size(); ++i)
      ASSERT_EQ(static_cast<unsigned char>(all[i]), i % 251) << i;

    // Several megabytes each way, byte for byte.
    const size_t big = 3 * 1024 * 1024 + 17;
    ASSERT_TRUE(Send(*channel, "send " + std::to_string(big) + "\n"));
    std::string received = ReadBytes(*channel, big);
    ASSERT_EQ(received.size(), big);
    for (size_t i = 0; i < received.size(); i += 4099)
      ASSERT_EQ(static_cast<unsigned char>(received[i]), i % 251) << i;
    std::string upload(big, '\0');
    uint32_t sum = 0;
    for (size_t i = 0; i < big; ++i) {
      upload[i] = static_cast<char>((i * 7) & 0xFF);
      sum += static_cast<unsigned char>(upload[i]);
    }
    ASSERT_TRUE(Send(*channel, "recv " + std::to_string(big) + "\n"));
    ASSERT_TRUE(Send(*channel, upload));
    std::string expected = "got " + std::to_string(big) + " " + std::to_string(sum) + "\n";
    EXPECT_EQ(ReadBytes(*channel, expected.size()), expected);

    // The server's close_notify ends the session: reads return 0.
    ASSERT_TRUE(Send(*channel, "close\n"));
    char byte;
    EXPECT_EQ(channel->Read(&byte, 1, 10000), 0);
    EXPECT_EQ(channel->failure(), TlsFailure::kNone);
    channel->Shutdown();
    platform::SocketClose(socket_);
    socket_ = platform::kInvalidSocket;
  }
}

TEST_F(TlsChannelTest, ReadWaitsNoLongerThanAsked) {
  std::string why;
  if (!AuthorityTrusted(&why)) GTEST_SKIP() << why;
  std::unique_ptr<TlsChannel> channel = Connect("good", "127.0.0.1");
  ASSERT_TRUE(channel) << text_;
  char byte;
  EXPECT_EQ(channel->Read(&byte, 1, 300), -1);
  EXPECT_EQ(channel->failure(), TlsFailure::kTimedOut);
  EXPECT_EQ(platform::GetLastErrorCode(), static_cast<uint32_t>(platform::kWsaEtimedout));
}

// CRC-32 (the zlib polynomial), to check order as well as bytes.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes smaller than a record are held back and gathered, larger ones go
// out in whole records: whatever the pieces, the server gets every byte in
// order once the client waits for its answer.
TEST_F(TlsChannelTest, WritesOfAnySizeArriveWholeAndInOrder) {
  std::string why;
  if (!AuthorityTrusted(&why)) GTEST_SKIP() << why;
  const std::vector<std::vector<size_t>> patterns = {
      {1},         {std::vector<size_t>(40, 4096)},        {16384},
      {65536 + 1}, {3, 70000, 16384, 5, 65535, 1, 300000},
  };
  std::unique_ptr<TlsChannel> channel = Connect("good", "127.0.0.1");
  ASSERT_TRUE(channel) << text_;
  uint32_t x = 7;
  for (const std::vector<size_t>& pieces : patterns) {
    std::string data;
    for (size_t n : pieces) {
      for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        data += static_cast<char>(x >> 24);
      }
    }
    SCOPED_TRACE(data.size());
    ASSERT_TRUE(Send(*channel, "crc " + std::to_string(data.size()) + "\n"));
    size_t at = 0;
    for (size_t n : pieces) {
      ASSERT_TRUE(channel->Write(data.data() + at, static_cast<int>(n)));
      at += n;
    }
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(Crc32(data)));
    std::string expected = "crc " + std::to_string(data.size()) + " " + crc + "\n";
    EXPECT_EQ(ReadBytes(*channel, expected.size()), expected);
  }
}

// Through the socket class: a wait for the rest of a record lasts the
// session's time-out as it stands at that moment, not the one the TLS
// session started with.
TEST_F(TlsChannelTest, RecordWaitsFollowTheCurrentTimeOut) {
  std::string why;
  if (!AuthorityTrusted(&why)) GTEST_SKIP() << why;
  std::atomic<uint32_t> timeoutMs{500};  // shorter than the server's pause
  email::ClientSocket s;
  ASSERT_TRUE(s.Create());
  ASSERT_TRUE(s.Connect("127.0.0.1", Port("pause")));
  std::string reason;
  ASSERT_TRUE(s.StartTls("127.0.0.1", timeoutMs, &reason)) << reason;
  char buffer[64];
  bool ready = false;

  timeoutMs = 8000;  // longer than the pause: the answer arrives whole
  ASSERT_TRUE(s.Send("hello\n", 6));
  ASSERT_TRUE(s.WaitReadable(8000, &ready));
  ASSERT_TRUE(ready);
  std::string got;
  while (got.size() < 6) {
    int n = s.Receive(buffer, sizeof buffer);
    ASSERT_GT(n, 0) << platform::GetLastErrorCode();
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "hello\n");

  timeoutMs = 200;  // shorter again: the wait inside the record gives up
  ASSERT_TRUE(s.Send("again\n", 6));
  ASSERT_TRUE(s.WaitReadable(8000, &ready));
  ASSERT_TRUE(ready);
  EXPECT_EQ(s.Receive(buffer, sizeof buffer), -1);
  EXPECT_EQ(platform::GetLastErrorCode(), static_cast<uint32_t>(platform::kWsaEtimedout));
  s.Close();
}

struct FailureCase {
  const char* listener;
  const char* serverName;
  TlsFailure expected;
  bool needsTrust;  // the reason shows only when the authority is trusted
};

class TlsFailureTest : public TlsChannelTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TlsFailureTest, HandshakeFailsWithItsReasonBeforeAnyData) {
  const FailureCase& c = GetParam();
  std::string why;
  if (c.needsTrust && !AuthorityTrusted(&why)) GTEST_SKIP() << why;
  std::unique_ptr<TlsChannel> channel = Connect(c.listener, c.serverName, 1500);
  EXPECT_FALSE(channel);
  EXPECT_EQ(failure_, c.expected) << platform::TlsFailureName(failure_) << ": " << text_;
  EXPECT_FALSE(text_.empty());
  EXPECT_EQ(text_.find('\n'), std::string::npos) << text_;
  if (std::string(c.listener) != "good") {
    std::string log = Slurp(Env("MAILSIFT_TLS_SERVER_DIR") + "/tls_server.log");
    EXPECT_NE(log.find(std::string(c.listener) + " accepted"), std::string::npos);
    EXPECT_EQ(log.find(std::string(c.listener) + " data"), std::string::npos);
  }
}

// The hostile servers (tls_server.py) speak SMTP after the handshake; the
// handshake is what counts here.
INSTANTIATE_TEST_SUITE_P(
    Servers, TlsFailureTest,
    ::testing::Values(
        FailureCase{"untrusted", "127.0.0.1", TlsFailure::kUntrusted, false},
        FailureCase{"untrusted", "localhost", TlsFailure::kUntrusted, false},
        FailureCase{"wrongname", "127.0.0.1", TlsFailure::kNameMismatch, true},
        FailureCase{"wrongname", "localhost", TlsFailure::kNameMismatch, true},
        FailureCase{"good", "127.0.0.2", TlsFailure::kNameMismatch, true},
        FailureCase{"good", "mailsift.invalid", TlsFailure::kNameMismatch, true},
        FailureCase{"expired", "127.0.0.1", TlsFailure::kExpired, true},
        FailureCase{"tls11", "127.0.0.1", TlsFailure::kHandshake, false},
        FailureCase{"garbage", "127.0.0.1", TlsFailure::kHandshake, false},
        FailureCase{"hangup", "127.0.0.1", TlsFailure::kClosed, false},
        FailureCase{"stall", "127.0.0.1", TlsFailure::kTimedOut, false},
        // A wildcard stands for exactly one label.
        FailureCase{"wildcard", "a.b.mailsift.test", TlsFailure::kNameMismatch, true},
        FailureCase{"wildcard", "mailsift.test", TlsFailure::kNameMismatch, true},
        // *.test, *.co.uk and *.0.0.1: a top-level domain, a public suffix,
        // an address.
        FailureCase{"tld_wildcard_smtps", "mailsift.test", TlsFailure::kNameMismatch, true},
        FailureCase{"tld_wildcard_smtps", "example.co.uk", TlsFailure::kNameMismatch, true},
        FailureCase{"tld_wildcard_smtps", "127.0.0.1", TlsFailure::kNameMismatch, true},
        FailureCase{"cn_only_smtps", "localhost", TlsFailure::kNameMismatch, true},
        FailureCase{"ca_false_issuer_smtps", "localhost", TlsFailure::kUntrusted, true},
        FailureCase{"no_basic_constraints_smtps", "localhost", TlsFailure::kUntrusted, true},
        FailureCase{"name_constrained_smtps", "localhost", TlsFailure::kUntrusted, true},
        FailureCase{"name_constrained_smtps", "127.0.0.1", TlsFailure::kUntrusted, true},
        FailureCase{"expired_intermediate_smtps", "127.0.0.1", TlsFailure::kExpired, true},
        FailureCase{"rsa_kx_smtps", "127.0.0.1", TlsFailure::kWeak, true},
        FailureCase{"dhe1024_smtps", "127.0.0.1", TlsFailure::kWeak, true},
        FailureCase{"sha1_signed", "localhost", TlsFailure::kWeak, true},
        FailureCase{"rsa1024", "127.0.0.1", TlsFailure::kWeak, true},
        FailureCase{"sha1_sigalg", "localhost", TlsFailure::kWeak, true},
        // Texts that are neither a host name nor a dotted-decimal or IPv6
        // address: refused before a byte goes out.
        FailureCase{"good", "127.1", TlsFailure::kNameMismatch, false},
        FailureCase{"good", "0177.0.0.1", TlsFailure::kNameMismatch, false},
        FailureCase{"good", ".localhost", TlsFailure::kNameMismatch, false},
        FailureCase{"good", "local..host", TlsFailure::kNameMismatch, false},
        FailureCase{"good", "[127.0.0.1]", TlsFailure::kNameMismatch, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      std::string name = std::string(info.param.listener) + "_" + info.param.serverName;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name + "_" + std::to_string(info.index);
    });

// Sound servers the checks must let through, and the name each sends as
// SNI: the host name without its trailing dot, nothing for an address.
struct SoundCase {
  const char* listener;
  const char* serverName;
};

class TlsSoundTest : public TlsChannelTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(TlsSoundTest, HandshakeSucceedsAndDataFlows) {
  const SoundCase& c = GetParam();
  std::string why;
  if (!AuthorityTrusted(&why)) GTEST_SKIP() << why;
  std::unique_ptr<TlsChannel> channel = Connect(c.listener, c.serverName);
  ASSERT_TRUE(channel) << platform::TlsFailureName(failure_) << ": " << text_;
  ASSERT_TRUE(Send(*channel, "echo sound\n"));
  EXPECT_EQ(ReadBytes(*channel, 6), "sound\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsSoundTest,
                         ::testing::Values(SoundCase{"good", "localhost."},
                                           SoundCase{"good", "LocalHost"},
                                           SoundCase{"wildcard", "a.mailsift.test"},
                                           SoundCase{"wildcard", "MAIL.mailsift.test."},
                                           SoundCase{"dhe2048", "127.0.0.1"},
                                           SoundCase{"dhe2048", "localhost"}),
                         [](const ::testing::TestParamInfo<SoundCase>& info) {
                           return std::string(info.param.listener) + "_" +
                                  std::to_string(info.index);
                         });

TEST_F(TlsChannelTest, SniIsTheHostNameWithoutItsDotAndNeverAnAddress) {
  std::string why;
  if (!AuthorityTrusted(&why)) GTEST_SKIP() << why;
  const struct {
    const char* serverName;
    const char* logged;
  } cases[] = {{"localhost", "sni localhost"},
               {"localhost.", "sni localhost"},
               {"127.0.0.1", "sni None"}};
  const std::string logPath = Env("MAILSIFT_TLS_SERVER_DIR") + "/tls_server.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serverName);
    size_t start = Slurp(logPath).size();
    std::unique_ptr<TlsChannel> channel = Connect("sni", c.serverName);
    ASSERT_TRUE(channel) << text_;
    ASSERT_TRUE(Send(*channel, "echo x\n"));
    EXPECT_EQ(ReadBytes(*channel, 2), "x\n");
    std::string seen = Slurp(logPath).substr(start);
    EXPECT_NE(seen.find(std::string(c.logged) + "\n"), std::string::npos) << seen;
    channel.reset();
    platform::SocketClose(socket_);
    socket_ = platform::kInvalidSocket;
  }
}

}  // namespace
