// Hostile servers against both sessions: one table row per way a server can
// misbehave, each with the outcome the limits in email/net/reply_limits.h
// promise (a clear failure, its error code and log text, a dropped
// connection after a failed read, history entries within their cap, no
// message body in the history).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "email/base/base64_coder.h"
#include "email/net/reply_limits.h"
#include "email/pop3/mail_content.h"
#include "email/pop3/pop3_session.h"
#include "email/smtp/smtp_session.h"
#include "platform/platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"

namespace {

using test_support::CommandServer;
using test_support::LogCapture;
using test_support::LoopbackServer;
using test_support::Peer;
using test_support::Reply;
using test_support::Say;

const std::string kCutEntryEnd = email::kHistoryCutMark;
const size_t kLongestEntry = email::kMaxHistoryEntryBytes + kCutEntryEnd.size();

std::string Lines(const std::string& line, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += line;
  return text;
}

void ExpectEntriesWithinTheirCap(const email::ResponseHistory& history) {
  for (int i = 0; i < history.Size(); ++i) {
    std::string entry = history.At(i);
    EXPECT_LE(entry.size(), kLongestEntry) << "entry " << i;
    if (entry.size() > email::kMaxHistoryEntryBytes) {
      EXPECT_EQ(entry.substr(entry.size() - kCutEntryEnd.size()), kCutEntryEnd);
    }
  }
}

class HostileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint16_t granted;
    platform::StartSockets(0x0101, &granted);
  }
};

// ---- SMTP ----

struct SmtpCase {
  const char* name;
  std::function<void(Peer&)> script;
  int method;  // the login exchange after EHLO; 0: HELO
  bool result;
  uint32_t error;         // the last error when the connect fails
  const char* logStart;   // what the log begins with
  bool quitSent;          // a connection in a known state says goodbye
};

void Greet(Peer& peer) {
  peer.Send("220 hostile.test\r\n");
  peer.ReadLine();
}

// Answers whatever comes next with 221, for the goodbye.
void Bye(Peer& peer) {
  if (!peer.ReadLine().empty()) peer.Send("221 bye\r\n");
}

TEST_F(HostileServerTest, SmtpServersThatMisbehave) {
  const std::string tenKb(10 * 1024, 'Q');
  const SmtpCase kCases[] = {
      {"never greets", [](Peer& peer) { peer.Drain(); }, 0, false, platform::kWsaEtimedout,
       "Timed Out waiting for response from SMTP server", false},
      {"closes in mid-reply",
       [](Peer& peer) {
         peer.Send("220-hello\r\n220-wor");
         peer.Close();
       },
       0, false, platform::kWsaEconnreset, "An unexpected SMTP login response was received", false},
      {"endless greeting line without CR LF",
       [](Peer& peer) {
         peer.Send(std::string(200 * 1024, 'x'));
         peer.Drain();
       },
       0, false, platform::kWsaEmsgsize, "The SMTP server's reply was longer than 65536 bytes",
       false},
      {"continuation lines with an unexpected code",
       [](Peer& peer) {
         peer.Send(Lines("250-a continuation line\r\n", 1 << 20));
         peer.Drain();
       },
       0, false, platform::kWsaEmsgsize, "The SMTP server's reply was longer than 65536 bytes",
       false},
      // Every byte comes within the time-out, but the whole greeting takes
      // longer than its deadline.
      {"trickling greeting",
       [](Peer& peer) {
         peer.Trickle("220 a greeting that takes far too long to arrive\r\n", 60);
         peer.Drain();
       },
       0, false, platform::kWsaEtimedout, "Timed Out waiting for response from SMTP server", false},
      {"NUL and high bytes in the greeting",
       [](Peer& peer) {
         peer.Send(std::string("220 \0\xff\x80 odd\r\n", 13));
         peer.ReadLine();
         peer.Send("250 \xfe\r\n");
         Bye(peer);
       },
       0, true, 0, "", true},
      {"wrong code to the greeting",
       [](Peer& peer) {
         peer.Send("554 go away\r\n");
         Bye(peer);
       },
       0, false, platform::kWsaEprotonosupport, "An unexpected SMTP login response was received",
       true},
      {"wrong code to HELO",
       [](Peer& peer) {
         Greet(peer);
         peer.Send("550 no\r\n");
         Bye(peer);
       },
       0, false, platform::kWsaEprotonosupport, "An unexpected HELO/EHLO response was received",
       true},
      {"10 KB challenge to AUTH LOGIN",
       [&tenKb](Peer& peer) {
         Greet(peer);
         peer.Send("250 ok\r\n");
         peer.ReadLine();
         peer.Send("334 " + tenKb + "\r\n");
         Bye(peer);
       },
       email::kAuthLogin, false, 0,
       "An unexpected request received when expecting username request", true},
      {"10 KB challenge to AUTH LOGIN PLAIN",
       [&tenKb](Peer& peer) {
         Greet(peer);
         peer.Send("250 ok\r\n");
         peer.ReadLine();
         peer.Send("334 " + tenKb + "\r\n");
         Bye(peer);
       },
       email::kAuthLoginPlain, false, 0, "An unexpected error occurred while sending the username",
       true},
      {"10 KB challenge to CRAM-MD5",
       [&tenKb](Peer& peer) {
         Greet(peer);
         peer.Send("250 ok\r\n");
         peer.ReadLine();
         peer.Send("334 " + tenKb + "\r\n");
         peer.ReadLine();
         peer.Send("535 no\r\n");
         Bye(peer);
       },
       email::kAuthCramMd5, false, platform::kWsaEprotonosupport,
       "AUTH CRAM-MD5 authentication was unsuccessful", true},
      {"invalid base64 challenge to CRAM-MD5",
       [](Peer& peer) {
         Greet(peer);
         peer.Send("250 ok\r\n");
         peer.ReadLine();
         peer.Send("334 !!**@@==\x01\x80\r\n");
         peer.ReadLine();
         peer.Send("535 no\r\n");
         Bye(peer);
       },
       email::kAuthCramMd5, false, platform::kWsaEprotonosupport,
       "AUTH CRAM-MD5 authentication was unsuccessful", true},
  };
  for (const SmtpCase& c : kCases) {
    SCOPED_TRACE(c.name);
    LogCapture log("hostile_smtp.log");
    LoopbackServer server(c.script);
    email::SmtpSession session;
    session.SetHeloName("client.test");
    session.SetTimeoutMs(300);
    platform::SetLastErrorCode(0);
    bool result = session.Connect("127.0.0.1", c.method, "user", "password", server.port(), "");
    uint32_t error = platform::GetLastErrorCode();
    EXPECT_EQ(result, c.result);
    if (!c.result && c.error != 0) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(log.Text().rfind(c.logStart, 0), 0u) << log.Text();
    if (!c.result) {
      EXPECT_EQ(session.connected(), 0);
      EXPECT_FALSE(session.socket().isOpen());
    }
    ExpectEntriesWithinTheirCap(session.history());
    if (result) session.Disconnect();
    server.Join();
    EXPECT_EQ(server.Transcript().find("QUIT\r\n") != std::string::npos, c.quitSent);
  }
}

// ---- POP3 ----

struct Pop3Case {
  const char* name;
  Reply greeting;
  std::map<std::string, Reply> replies;  // by command word; others: "+OK"
  std::function<bool(email::Pop3Session&, email::MailContent*)> run;
  bool result;
  uint32_t error;         // the last error on failure (0: not checked)
  const char* logStart;   // what the log begins with
  bool standing;          // the connection afterwards
  const char* newest;     // the newest history entry afterwards (nullptr: not checked)
};

Reply Closing(const std::string& text) {
  Reply r = Say(text);
  r.close = true;
  return r;
}

Reply Trickled(const std::string& text, uint32_t gapMs) {
  Reply r;
  for (char ch : text) r.pieces.push_back(std::string(1, ch));
  r.gapMs = gapMs;
  return r;
}

test_support::Handler Pop3Handler(const std::map<std::string, Reply>& replies) {
  return [replies](const std::string& command) {
    std::string verb = command.substr(0, command.find(' '));
    auto it = replies.find(verb);
    if (it != replies.end()) return it->second;
    if (verb == "QUIT") return Closing("+OK bye\r\n");
    return Say("+OK\r\n");
  };
}

bool Stat(email::Pop3Session& s, email::MailContent*) {
  int32_t count = 0, total = 0;
  return s.Stat(&count, &total);
}

TEST_F(HostileServerTest, Pop3ServersThatMisbehave) {
  const Reply kStatTwo = Say("+OK 2 200\r\n");
  const Reply kListTwo = Say("+OK\r\n1 100\r\n2 100\r\n.\r\n");
  auto retrieve = [](email::Pop3Session& s, email::MailContent* m) { return s.Retrieve(1, m); };
  auto top = [](email::Pop3Session& s, email::MailContent* m) { return s.RetrieveHeader(1, m); };
  auto noop = [](email::Pop3Session& s, email::MailContent*) { return s.Noop(); };
  auto list = [](email::Pop3Session& s, email::MailContent*) { return s.List(); };
  auto uidl = [](email::Pop3Session& s, email::MailContent*) { return s.Uidl(); };
  const Pop3Case kCases[] = {
      {"STAT announcing four thousand million messages", Say("+OK\r\n"),
       {{"STAT", Say("+OK 4000000000 1000\r\n")}}, Stat, false, platform::kWsaEmsgsize,
       "The POP3 server announced 2147483647 messages", true, nullptr},
      {"STAT announcing thirty million messages", Say("+OK\r\n"),
       {{"STAT", Say("+OK 30000000 0\r\n")}}, Stat, false, platform::kWsaEmsgsize,
       "The POP3 server announced 30000000 messages", true, nullptr},
      {"LIST without its terminator, then a close", Say("+OK\r\n"),
       {{"STAT", kStatTwo}, {"LIST", Closing("+OK\r\n1 100\r\n2 100\r\n")}}, list, false,
       platform::kWsaEconnreset, "Error retrieving the LIST response", false, nullptr},
      {"LIST with junk lines", Say("+OK\r\n"),
       {{"STAT", kStatTwo}, {"LIST", Say("+OK\r\n\x01\x02 junk\r\n\r\n  \t\r\n1 x\r\n.\r\n")}},
       list, true, 0, "", true, nullptr},
      {"UIDL that never ends", Say("+OK\r\n"),
       {{"STAT", kStatTwo}, {"UIDL", Say("+OK\r\n" + Lines("1 an-identifier\r\n", 1 << 20))}},
       uidl, false, platform::kWsaEmsgsize, "Error retrieving the UIDL response", false, nullptr},
      {"RETR that never ends", Say("+OK\r\n"),
       {{"STAT", kStatTwo}, {"LIST", kListTwo},
        {"RETR", Say("+OK\r\n" + Lines("a line of a message that goes on\r\n", 3 << 20))}},
       retrieve, false, platform::kWsaEmsgsize, "Error retrieving the RETR response", false, "+OK"},
      {"RETR with lone CR, LF and NUL", Say("+OK\r\n"),
       {{"STAT", kStatTwo}, {"LIST", kListTwo},
        {"RETR", Say(std::string("+OK\r\nA\rB\nC\0D\r\n.\r\n", 17))}},
       retrieve, true, 0, "", true, nullptr},
      {"TOP that sends more than asked", Say("+OK\r\n"),
       {{"STAT", kStatTwo}, {"LIST", kListTwo},
        {"TOP", Say("+OK\r\nSubject: x\r\n\r\n" + Lines("body line\r\n", 100000) + ".\r\n")}},
       top, true, 0, "", true, nullptr},
      {"trickling status line", Say("+OK\r\n"),
       {{"NOOP", Trickled("+OK a status line that takes far too long\r\n", 60)}}, noop, false,
       platform::kWsaEtimedout, "", false, nullptr},
      {"endless status line", Say("+OK\r\n"), {{"NOOP", Say(std::string(200 * 1024, 'y'))}}, noop,
       false, platform::kWsaEmsgsize, "", false, nullptr},
      {"wrong reply to NOOP", Say("+OK\r\n"), {{"NOOP", Say("-ERR what\r\n")}}, noop, false,
       platform::kWsaEprotonosupport, "", true, "-ERR what"},
  };
  for (const Pop3Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LogCapture log("hostile_pop3.log");
    CommandServer server(c.greeting, Pop3Handler(c.replies));
    email::Pop3Session session;
    session.SetTimeoutMs(300);
    ASSERT_TRUE(session.Connect("127.0.0.1", "user", "secret", server.port()));
    log.Clear();
    email::MailContent content;
    content.SetText(std::string("former text"));
    platform::SetLastErrorCode(0);
    bool result = c.run(session, &content);
    uint32_t error = platform::GetLastErrorCode();
    EXPECT_EQ(result, c.result);
    if (!c.result && c.error != 0) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(log.Text().rfind(c.logStart, 0), 0u) << log.Text();
    EXPECT_EQ(session.connected(), c.standing ? 1 : 0);
    if (!c.standing) {
      EXPECT_FALSE(session.socket().isOpen());
    }
    if (!c.result) {
      EXPECT_EQ(std::string(content.text()), "former text");
    }
    if (std::string(c.logStart).rfind("The POP3 server announced", 0) == 0) {
      EXPECT_EQ(session.messageCount(), 0) << "a refused count is not taken";
    }
    if (c.newest != nullptr) {
      EXPECT_EQ(session.history().At(0), c.newest);
    }
    ExpectEntriesWithinTheirCap(session.history());
  }
}

TEST_F(HostileServerTest, Pop3GreetingThatNeverComesIsNotFollowedByQuit) {
  CommandServer server(Reply(), Pop3Handler({}));
  email::Pop3Session session;
  session.SetTimeoutMs(300);
  EXPECT_FALSE(session.Connect("127.0.0.1", "user", "secret", server.port()));
  EXPECT_EQ(platform::GetLastErrorCode(), static_cast<uint32_t>(platform::kWsaEtimedout));
  EXPECT_EQ(session.connected(), 0);
  EXPECT_TRUE(server.commands().empty());
}

// A cancelled session (the object's destruction) ends a greeting wait at the
// next pass of its read and closes without a QUIT, whatever the time-out.
TEST_F(HostileServerTest, CancelEndsAConnectWaitingForTheGreeting) {
  LoopbackServer server([](Peer& peer) { peer.Drain(); }, 1, 0);
  email::SmtpSession session;  // the default time-out of 60 s
  std::thread canceller([&] {
    while (server.accepted() == 0) platform::SleepMs(5);
    platform::SleepMs(100);
    session.Cancel();
  });
  EXPECT_FALSE(session.Connect("127.0.0.1", email::kAuthNone, "", "", server.port(), ""));
  canceller.join();
  EXPECT_EQ(session.connected(), 0);
  server.Join();
  EXPECT_EQ(server.Transcript(), "");
}

}  // namespace
