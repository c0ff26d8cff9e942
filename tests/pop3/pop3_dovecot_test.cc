// The POP3 session against a real dovecot POP3 server on loopback, started by
// the pop3_server fixture with the messages of tests/pop3/fixtures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "email/pop3/mail_content.h"
#include "email/pop3/pop3_session.h"
#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace {

// Message n of the mailbox is entry n - 1. The order matters: tests below rely on message 2 having
// the attachment and message 3 having an empty body.
const char* const kFixtures[] = {"01_plain.eml", "02_attachment.eml", "03_header_only.eml"};
// Has to equal the number of names above, since the loops use it to index them.
constexpr int32_t kFixtureCount = 3;

using test_support::ReadFile;
using test_support::Trimmed;

// Each test logs in to the same server mailbox, so a test that adds a message has to remove it
// again. The log file is fresh for each test, because gtest builds a new fixture object every
// time.
class Pop3DovecotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* state = std::getenv("POP3_SERVER_DIR");
    const char* fixtures = std::getenv("POP3_FIXTURES");
    // A skip inside SetUp also keeps the test body from running, so the tests pass over quietly
    // where no server was started.
    if (state == nullptr || fixtures == nullptr) {
      GTEST_SKIP() << "POP3_SERVER_DIR and POP3_FIXTURES are set by the pop3_server fixture";
    }
    state_ = state;
    fixtures_ = fixtures;
    // atoi gives 0 for text without a leading number, which the check below turns into a clear
    // failure.
    port_ = std::atoi(ReadFile(state_ + "/port").c_str());
    ASSERT_GT(port_, 0) << "no port in " << state_;
    uint16_t granted;
    platform::StartSockets(0x0101, &granted);
  }

  bool Login(email::Pop3Session* session) {
    return session->Connect("127.0.0.1", "tester", "secret", port_);
  }
  // Takes the message number as POP3 counts it, from 1.
  std::string Fixture(int32_t n) const { return ReadFile(fixtures_ + "/" + kFixtures[n - 1]); }

  // Puts one more message into the mailbox, as a delivery would; it becomes
  // the last message.
  void Deliver(const std::string& text) {
    std::string maildir = Trimmed(ReadFile(state_ + "/maildir"));
    // The UUID keeps two deliveries from sharing a file name.
    std::string path = maildir + "/new/9" + platform::NewUuidText() + ".scratch.localhost";
    // Binary mode keeps the CR LF pairs as they are, so the text comes back byte for byte.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // Opens a session of its own, so it sees what the previous session's QUIT left behind. It uses
  // EXPECT because ASSERT needs a function returning void; if STAT fails, the count stays at -1.
  int32_t CountMessages() {
    email::Pop3Session session;
    int32_t count = -1, total = 0;
    EXPECT_TRUE(Login(&session));
    EXPECT_TRUE(session.Stat(&count, &total));
    session.Disconnect();
    return count;
  }

  std::string state_, fixtures_;
  int port_ = 0;
  test_support::LogCapture log_{"pop3_dovecot_test.log"};
};

TEST_F(Pop3DovecotTest, LoginStatListAndUidl) {
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session));
  EXPECT_TRUE(session.Noop());
  int32_t count = 0, total = 0;
  ASSERT_TRUE(session.Stat(&count, &total));
  EXPECT_EQ(count, kFixtureCount);
  int32_t sum = 0;
  std::vector<std::string> ids;
  for (int32_t n = 1; n <= kFixtureCount; ++n) {
    int32_t size = -1;
    ASSERT_TRUE(session.MessageSize(n, &size));
    EXPECT_EQ(size, static_cast<int32_t>(Fixture(n).size())) << n;  // CR LF files: exact sizes
    sum += size;
    std::string id;
    ASSERT_TRUE(session.MessageId(n, &id));
    EXPECT_FALSE(id.empty());
    // Identifiers must differ within the mailbox, since the deletion test tells messages apart by
    // them.
    for (const std::string& other : ids) EXPECT_NE(id, other);
    ids.push_back(id);
  }
  // STAT's total must agree with the sum of the sizes that were listed one by one.
  EXPECT_EQ(total, sum);
  int32_t size = 0;
  EXPECT_FALSE(session.MessageSize(kFixtureCount + 1, &size));
  EXPECT_TRUE(session.Disconnect());
  // Asking for a number past the end fails without a log line, so the log is still empty here.
  EXPECT_EQ(log_.Text(), "");
}

TEST_F(Pop3DovecotTest, RetrievedTextEqualsTheFixtureFile) {
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session));
  for (int32_t n = 1; n <= kFixtureCount; ++n) {
    SCOPED_TRACE(kFixtures[n - 1]);
    email::MailContent content;
    ASSERT_TRUE(session.Retrieve(n, &content));
    std::string expected = Fixture(n);
    // A message with an empty body keeps its header lines, each with its
    // CR LF, but not the blank line after them.
    if (n == 3) expected.resize(expected.size() - 2);
    EXPECT_EQ(std::string(content.text(), content.length()), expected);
    // The expected count is the listed size, so for message 3 it is two bytes more than the text
    // that was stored.
    EXPECT_EQ(session.bytesExpected(), static_cast<int32_t>(Fixture(n).size()));
  }
  email::MailContent withAttachment;
  ASSERT_TRUE(session.Retrieve(2, &withAttachment));
  EXPECT_EQ(withAttachment.attachmentNames(), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(withAttachment.hasPlain(), 1);
  EXPECT_TRUE(session.Disconnect());
}

TEST_F(Pop3DovecotTest, TopZeroGivesTheHeaderLines) {
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session));
  for (int32_t n = 1; n <= kFixtureCount; ++n) {
    SCOPED_TRACE(kFixtures[n - 1]);
    email::MailContent header;
    ASSERT_TRUE(session.RetrieveHeader(n, &header));
    std::string fixture = Fixture(n);
    // Adding 2 keeps the CR LF of the last header line and leaves out the blank line: in "A:
    // 1\r\n\r\nx" the match is at 4, and 6 bytes remain. Each fixture therefore needs a blank
    // line.
    EXPECT_EQ(std::string(header.text()), fixture.substr(0, fixture.find("\r\n\r\n") + 2));
  }
  EXPECT_TRUE(session.Disconnect());
}

TEST_F(Pop3DovecotTest, WrongPasswordFailsTheLogin) {
  email::Pop3Session session;
  session.SetTimeoutMs(10000);  // dovecot delays its answer to a failed login
  EXPECT_FALSE(session.Connect("127.0.0.1", "tester", "not the password", port_));
  // The server's own refusal is named (no network fault).
  EXPECT_EQ(log_.Text(),
            "Failed while connected to read a PASS command response from the POP3 server: " +
                session.history().At(0) + "\n");
  // Entry 0 is the newest one, so the refusal is still on top after the failed login has been
  // cleaned up.
  EXPECT_EQ(session.history().At(0), "-ERR [AUTH] Authentication failed.");
  EXPECT_EQ(session.connected(), 0);
  // The log may name the command that failed but must never hold the password.
  EXPECT_EQ(log_.Text().find("not the password"), std::string::npos);
}

TEST_F(Pop3DovecotTest, DeleteThenQuitRemovesTheMessage) {
  // The message has to be there before the login, because a POP3 server numbers the mailbox when
  // the session opens.
  Deliver("Subject: to be deleted\r\n\r\nbye");
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session));
  std::string id;
  ASSERT_TRUE(session.MessageId(kFixtureCount + 1, &id));
  EXPECT_TRUE(session.Delete(kFixtureCount + 1));
  // DELE only marks the message; the server removes it at QUIT.
  EXPECT_TRUE(session.Disconnect());
  EXPECT_EQ(CountMessages(), kFixtureCount);
  ASSERT_TRUE(Login(&session));
  for (int32_t n = 1; n <= kFixtureCount; ++n) {
    std::string other;
    ASSERT_TRUE(session.MessageId(n, &other));
    // The count alone wouldn't show which message went, so the remaining identifiers are compared
    // with the deleted one.
    EXPECT_NE(other, id);
  }
  session.Disconnect();
}

TEST_F(Pop3DovecotTest, DeleteThenResetAndQuitKeepsTheMessage) {
  Deliver("Subject: to be kept\r\n\r\nstay");
  const int32_t scratch = kFixtureCount + 1;
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session));
  std::string id;
  ASSERT_TRUE(session.MessageId(scratch, &id));
  EXPECT_TRUE(session.Delete(scratch));
  // RSET takes the deletion mark off again, so the QUIT that follows removes nothing.
  EXPECT_TRUE(session.Reset());
  EXPECT_TRUE(session.Disconnect());
  ASSERT_TRUE(Login(&session));
  std::string again;
  ASSERT_TRUE(session.MessageId(scratch, &again));
  // The same identifier shows that this is the delivered message itself and not another one at its
  // number.
  EXPECT_EQ(again, id);
  email::MailContent content;
  ASSERT_TRUE(session.Retrieve(scratch, &content));
  EXPECT_EQ(std::string(content.text()), "Subject: to be kept\r\n\r\nstay");
  EXPECT_TRUE(session.Delete(scratch));  // leave the mailbox as it was
  EXPECT_TRUE(session.Disconnect());
  EXPECT_EQ(CountMessages(), kFixtureCount);
}

// dovecot on ::1 and 127.0.0.1 (the same port), named by texts with
// brackets and ports.
TEST_F(Pop3DovecotTest, ServerTextsWithIpv6AddressesAndPorts) {
  if (Trimmed(ReadFile(state_ + "/ipv6")) != "1") GTEST_SKIP() << "no IPv6 loopback here";
  const std::string port = std::to_string(port_);
  // The port comes either as the argument or inside the text, where the argument is 0. A bare ::1
  // must not have its last group read as a port, and the peer is reported in brackets in either
  // form.
  const struct {
    std::string server;
    int port;
    std::string peer;
  } kCases[] = {
      {"[::1]", port_, "[::1]:" + port},
      {"::1", port_, "[::1]:" + port},
      {"[::1]:" + port, 0, "[::1]:" + port},
      {"127.0.0.1:" + port, 0, "127.0.0.1:" + port},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.server);
    email::Pop3Session session;
    ASSERT_TRUE(session.Connect(c.server, "tester", "secret", c.port)) << log_.Text();
    EXPECT_EQ(session.socket().PeerText(), c.peer);
    int32_t count = -1, total = 0;
    EXPECT_TRUE(session.Stat(&count, &total));
    // Only a lower bound, so an extra message in the mailbox doesn't fail an address test.
    EXPECT_GE(count, kFixtureCount);
    EXPECT_TRUE(session.Disconnect());
  }
}

}  // namespace
