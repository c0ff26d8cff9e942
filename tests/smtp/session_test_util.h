// Shared pieces of the SMTP session tests.
#ifndef TESTS_SMTP_SESSION_TEST_UTIL_H_
#define TESTS_SMTP_SESSION_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <string>

#include "email/smtp/smtp_session.h"
#include "platform/platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"

namespace smtp_test {

using test_support::LogCapture;
using test_support::LoopbackServer;
using test_support::Peer;

// The opening of most scripts: greeting, HELO and its 250.
inline void GreetHelo(Peer& peer) {
  peer.Send("220 scripted.test ESMTP\r\n");
  peer.ReadLine();
  peer.Send("250 scripted.test\r\n");
}

// Starts sockets and points the log at a file of its own for each test.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() : log_(std::string("smtp_session_") + Name() + ".log") {}
  void SetUp() override {
    uint16_t granted;
    platform::StartSockets(0x0101, &granted);
  }
  static std::string Name() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    return name;
  }
  std::string LogText() const { return log_.Text(); }

  // Connects with HELO to a script that starts with GreetHelo.
  static bool ConnectHelo(email::SmtpSession& session, uint16_t port) {
    return session.Connect("127.0.0.1", email::kAuthNone, "", "", port, "");
  }

 private:
  LogCapture log_;
};

inline uint32_t LastError() { return platform::GetLastErrorCode(); }

}  // namespace smtp_test

#endif  // TESTS_SMTP_SESSION_TEST_UTIL_H_
