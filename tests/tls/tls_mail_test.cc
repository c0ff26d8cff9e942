// The email plug-in over TLS through our host: messages sent with every
// login method to aiosmtpd over implicit TLS and STARTTLS, read back from
// dovecot over pop3s and STLS (workers off and on), a 27 MB message byte
// for byte, aborts in the middle of a TLS send and retrieve, and every
// failing server: the connect fails with one clear log line and the
// server sees neither a login nor a message.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/tls.h"
#include "tests/email/email_routines.h"
#include "tests/tls/tls_test_env.h"

namespace email_test {
namespace {

using tls_test::AuthorityTrusted;
using tls_test::Env;
using tls_test::PortIn;
using tls_test::Slurp;

// The limit of one wait, two minutes, not of a whole test: a round trip starts it anew for every
// connect, send and retrieve.
constexpr uint32_t kWaitMs = 120000;

// Of the three directories only SmtpDir() ends in a slash, so callers append a bare file name to
// it but "/name" to the other two.
std::string MailDir() { return Env("MAILSIFT_TLS_MAIL_DIR"); }
std::string SmtpDir() { return MailDir() + "/smtp/"; }
std::string TlsServerDir() { return Env("MAILSIFT_TLS_SERVER_DIR"); }

// Strips line ends only, so spaces in a credential survive: "abc\r\n" becomes "abc". Text that is
// empty or nothing but line ends gives an empty string.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The plain server's port stands alone in a file of its own, while the TLS listeners share one
// file that is searched by name. atoi turns text without a leading number into 0, which SetUp
// takes as "no server".
int SmtpPort(const std::string& name) {
  if (name == "plain") return std::atoi(Slurp(SmtpDir() + "smtp_port").c_str());
  return PortIn(SmtpDir() + "tls_ports", name);
}
// Here `name` is a file name under pop3/: "port" for the listener that upgrades with STLS,
// "pop3s_port" for implicit TLS.
int Pop3Port(const std::string& name) {
  return std::atoi(Slurp(MailDir() + "/pop3/" + name).c_str());
}
int RawPort(const std::string& name) { return PortIn(TlsServerDir() + "/ports", name); }

// The log shows last-error codes as signed numbers, so a code with the top bit set must be
// searched for with its minus sign: 0x80000000 becomes "-2147483648". Small socket codes look the
// same either way.
std::string Code(uint32_t code) { return std::to_string(static_cast<int32_t>(code)); }

// The fixture drives a plug-in object as a host program would: an action starts the work, WaitIdle
// sees it end, and a condition tells the outcome. The connect and send helpers return that outcome
// and leave judging it to the test, since a refused connect is often what is wanted; only a wait
// that runs out counts as a failure by itself.
class TlsMailTest : public ::testing::Test {
 protected:
  // One port is probed from each server group (aiosmtpd, dovecot, tls_server.py), so a partly
  // started fixture skips the test too. A skip in SetUp keeps the test body from running.
  void SetUp() override {
    if (SmtpPort("smtps") == 0 || Pop3Port("pop3s_port") == 0 || RawPort("stall") == 0)
      GTEST_SKIP() << "no TLS mail servers: run through ctest (fixture tls_mail_servers)";
    std::string why;
    if (!AuthorityTrusted(&why)) GTEST_SKIP() << why;
    user_ = Trimmed(Slurp(SmtpDir() + "smtp_user"));
    password_ = Trimmed(Slurp(SmtpDir() + "smtp_password"));
    token_ = Trimmed(Slurp(SmtpDir() + "smtp_token"));
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterized suites and tests have slashes in their names, which would read as directories
    // in the log path. With dashes instead, each test gets one flat file, such as
    // tls-WorkersOffAndOn-TlsRoundTrip-....log.
    name_ = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name_) {
      if (c == '/') c = '-';
    }
    logPath_ = ::testing::TempDir() + "tls-" + name_ + ".log";
    // Lines left by an earlier run would satisfy the searches for a log message, or break the
    // check that it appears once.
    std::remove(logPath_.c_str());
  }

  // The object gets logPath_ as it stands at this call, so a test that wants a separate log must
  // change the path first.
  std::unique_ptr<host::Object> New(bool threads) { return NewObject(threads, logPath_); }

  // `secret` is the password, or the token for method 5; the user name is the same for every
  // method. `server` carries the scheme, and with no scheme the session is plain text.
  bool ConnectSmtp(host::Object& object, const std::string& server, int method,
                   const std::string& secret, int port) {
    object.Action(kSmtpConnect, {server, method, user_, secret, port, ""});
    EXPECT_TRUE(WaitIdle(object, kWaitMs));
    return object.Condition(kSmtpConnected) == 1;
  }
  bool ConnectPop3(host::Object& object, const std::string& server, int port) {
    object.Action(kPop3Connect, {server, "tester", "secret", port});
    EXPECT_TRUE(WaitIdle(object, kWaitMs));
    return object.Condition(kPop3Connected) == 1;
  }

  // The body tests line handling as well as transport. SMTP and POP3 both double a dot that starts
  // a line, so ".with a dot line" comes back intact only if each side undoes it, and the bare \n
  // line ends come back as \r\n.
  void Compose(host::Object& object, const std::string& subject, const std::string& attachment) {
    object.Action(kCreateMessage, {1, 0, ""});
    object.Action(kSetFrom, {"sender@example.org"});
    object.Action(kSetTo, {"ann@example.org"});
    object.Action(kSetSubject, {subject});
    object.Action(kAddBodyText, {"Over TLS\n.with a dot line\nend"});
    if (!attachment.empty()) object.Action(kAddAttachments, {attachment});
  }

  // Blocks until the object is idle, so a test that wants to act during the transfer has to issue
  // kSendMessage itself.
  bool Send(host::Object& object) {
    object.Action(kSendMessage);
    EXPECT_TRUE(WaitIdle(object, kWaitMs));
    return object.Condition(kMessageSent) == 1;
  }

  // The mail number whose server header has `subject`, or 0.
  static int Find(host::Object& object, const std::string& subject) {
    int count = Number(object, kPopNMails);
    // Runs from the highest number down, so of several messages with the same subject the last in
    // the mailbox wins. Mail numbers start at 1, which leaves 0 free for "not found".
    for (int n = count; n >= 1; --n) {
      if (Text(object, kPopSubjectSvr, {n}) == subject) return n;
    }
    return 0;
  }

  // Reads the file afresh on each call, so it can be polled for a line that is still to come.
  std::string Log() const { return Slurp(logPath_); }

  std::string user_, password_, token_, name_, logPath_;
};

struct Route {
  const char* scheme;  // "" for plain text
  const char* server;  // SmtpPort name
  int method;
};

// The parameter says whether the object runs with worker threads.
class TlsRoundTrip : public TlsMailTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TlsRoundTrip, EveryLoginMethodSendsAndBothPop3FormsRetrieve) {
  const bool threads = GetParam();
  std::vector<Route> routes;
  // Six methods over two forms of TLS make 12 routes, and the two plain ones below bring the total
  // to 14 messages.
  for (int method = 0; method <= 5; ++method) {
    routes.push_back({"smtps://", "smtps", method});
    routes.push_back({"smtp+starttls://", "starttls", method});
  }
  // PLAIN and XOAUTH2 without TLS run only to a loopback server.
  routes.push_back({"", "plain", 4});
  routes.push_back({"", "plain", 5});

  std::vector<std::string> subjects;
  // One object serves all the routes and both POP3 sessions, so every connect after the first also
  // shows that the previous disconnect left a usable state.
  auto object = New(threads);
  for (const Route& route : routes) {
    // Scheme and method tell the messages of this run apart; the mode and the tick count set them
    // apart from those another run may have left in the mailbox.
    std::string subject = std::string("TLS ") + route.scheme + " " + std::to_string(route.method) +
                          (threads ? " workers " : " host ") +
                          std::to_string(platform::TickCount());
    SCOPED_TRACE(subject);
    ASSERT_TRUE(ConnectSmtp(*object, std::string(route.scheme) + "127.0.0.1", route.method,
                            route.method == 5 ? token_ : password_, SmtpPort(route.server)))
        << Text(*object, kSmtpResponseNo, {0}) << "\n"
        << Log();
    Compose(*object, subject, "");
    ASSERT_TRUE(Send(*object)) << Text(*object, kSmtpResponseNo, {0});
    object->Action(kSmtpDisconnect);
    // 221 is the reply to QUIT, so the session was closed in due form and not just dropped.
    EXPECT_EQ(Number(*object, kSmtpLastResponseCode), 221);
    subjects.push_back(subject);
  }
  // This log belongs to the implicit TLS listener, so the three searches show that the methods
  // really used different mechanisms there and did not fall back to a common one.
  std::string commands = Slurp(SmtpDir() + "smtps/commands.log");
  EXPECT_NE(commands.find("AUTH XOAUTH2"), std::string::npos);
  EXPECT_NE(commands.find("AUTH PLAIN"), std::string::npos);
  EXPECT_NE(commands.find("AUTH CRAM-MD5"), std::string::npos);

  for (const char* pop3 : {"pop3s://localhost", "pop3+stls://localhost"}) {
    SCOPED_TRACE(pop3);
    // STLS starts in plain text on the ordinary port, while pop3s expects a handshake from the
    // first byte, so the two forms need different ports.
    ASSERT_TRUE(ConnectPop3(
        *object, pop3,
        Pop3Port(std::string(pop3).find("stls") != std::string::npos ? "port" : "pop3s_port")))
        << Text(*object, kPopResponseNo, {0}) << "\n"
        << Log();
    for (const std::string& subject : subjects) EXPECT_GT(Find(*object, subject), 0) << subject;
    int n = Find(*object, subjects.front());
    ASSERT_GT(n, 0);
    object->Action(kPop3Retrieve, {n});
    ASSERT_TRUE(WaitIdle(*object, kWaitMs));
    ASSERT_EQ(object->Condition(kMailReceived, {n}), 1);
    EXPECT_EQ(Text(*object, kPopPlainBody, {n}), "Over TLS\r\n.with a dot line\r\nend");
    object->Action(kPop3Disconnect);
    ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  }
}

INSTANTIATE_TEST_SUITE_P(WorkersOffAndOn, TlsRoundTrip, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Workers" : "HostThread";
                         });

// The bytes are the same on every run because the seed is fixed. Each takes the top eight bits of
// the generator's state, as the low bits of such a generator repeat after short cycles. The
// multiplication wraps at 32 bits, which is well defined for unsigned numbers.
std::string LargeAttachment() {
  std::string bytes(20 << 20, '\0');
  uint32_t x = 12345;
  for (char& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

TEST_F(TlsMailTest, LargeMessageWithAnAttachmentByteForByte) {
  std::string path = ::testing::TempDir() + "tls-large.bin";
  const std::string bytes = LargeAttachment();
  WriteFile(path, bytes);
  auto object = New(true);
  std::string subject = "TLS large " + std::to_string(platform::TickCount());
  ASSERT_TRUE(ConnectSmtp(*object, "smtps://127.0.0.1", 2, password_, SmtpPort("smtps"))) << Log();
  Compose(*object, subject, path);
  ASSERT_TRUE(Send(*object)) << Text(*object, kSmtpResponseNo, {0});
  // The raw attachment is 20,971,520 bytes. Base64 turns every 3 bytes into 4 characters, about
  // 27.96 million before line breaks, so a total above 27 million means the encoded attachment is
  // counted in full.
  EXPECT_GT(Number(*object, kSmtpBytesTotal), 27 * 1000 * 1000);
  object->Action(kSmtpDisconnect);

  ASSERT_TRUE(ConnectPop3(*object, "pop3s://127.0.0.1", Pop3Port("pop3s_port"))) << Log();
  int n = Find(*object, subject);
  ASSERT_GT(n, 0);
  object->Action(kPop3SetTimeout, {60000});
  object->Action(kPop3Retrieve, {n});
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  ASSERT_EQ(object->Condition(kMailReceived, {n}), 1) << Log();
  std::string saved = ::testing::TempDir() + "tls-large-saved.bin";
  object->Action(kSaveMailAttachment, {n, 1, saved});
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 20 MB strings on a mismatch.
  EXPECT_TRUE(ReadFile(saved) == bytes);
  object->Action(kPop3Disconnect);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
}

// Servers that take (or give) the data slowly, so that the abort surely
// comes in the middle of the transfer.
TEST_F(TlsMailTest, AbortsInTheMiddleOfATlsSendAndRetrieve) {
  std::string path = ::testing::TempDir() + "tls-abort.bin";
  WriteFile(path, std::string(4 << 20, 'z'));
  auto object = New(true);
  ASSERT_TRUE(ConnectSmtp(*object, "smtps://127.0.0.1", 4, password_, RawPort("smtp_slow")))
      << Log();
  Compose(*object, "aborted", path);
  // Issued directly and not through Send(), which would return only when the transfer is over.
  object->Action(kSendMessage);
  // Waiting for the first counted bytes makes sure that the abort meets a transfer already under
  // way.
  ASSERT_TRUE(PollUntil([&] { return Number(*object, kSmtpBytesSent) > 0; }, kWaitMs));
  object->Action(kAbortSending);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  EXPECT_EQ(object->Condition(kMessageSent), 0);
  // Fewer bytes than the total proves that the abort cut the transfer short and did not merely
  // arrive after its end.
  EXPECT_LT(Number(*object, kSmtpBytesSent), Number(*object, kSmtpBytesTotal));
  // The server may still be in the middle of the message data and leave QUIT unanswered, so the
  // disconnect gets only half a second.
  object->Action(kSmtpSetTimeout, {500});
  object->Action(kSmtpDisconnect);
  // The whole log is searched, not just the part since this test began, so no other test may
  // deliver a complete message to smtp_slow.
  EXPECT_EQ(Slurp(TlsServerDir() + "/tls_server.log").find("smtp_slow message"), std::string::npos);

  object->Action(kPop3SetTimeout, {60000});
  ASSERT_TRUE(ConnectPop3(*object, "pop3s://127.0.0.1", RawPort("pop3_slow"))) << Log();
  object->Action(kPop3Retrieve, {1});
  ASSERT_TRUE(PollUntil([&] { return Number(*object, kPopBytesReceived) > 0; }, kWaitMs));
  object->Action(kAbortReceiving);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  EXPECT_EQ(object->Condition(kMailReceived, {1}), 0);
  EXPECT_LT(Number(*object, kPopBytesReceived), Number(*object, kPopBytesExpected));
  object->Action(kPop3SetTimeout, {500});
  object->Action(kPop3Disconnect);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
}

TEST_F(TlsMailTest, RefusedTokenLeavesTheServersReasonInHistoryAndLog) {
  auto object = New(false);
  EXPECT_FALSE(ConnectSmtp(*object, "smtps://127.0.0.1", 5, "not-the-token", SmtpPort("smtps")));
  std::string history;
  // The refusal may stand anywhere among the entries 0 to 9, so they are joined and searched as
  // one text.
  for (int i = 0; i < 10; ++i) history += Text(*object, kSmtpResponseNo, {i}) + "\n";
  EXPECT_NE(history.find("535 5.7.8 Username and Password not accepted"), std::string::npos)
      << history;
  // XOAUTH2 servers send this JSON base64-coded in a challenge; finding it readable in the log
  // shows that it was decoded.
  EXPECT_NE(Log().find("AUTH XOAUTH2 authentication was unsuccessful: {\"status\":\"401\""),
            std::string::npos)
      << Log();
}

// The commands the tls_server.py listener `name` logged after the first
// `from` bytes of its log, separated by spaces.
std::string CommandsSeen(const std::string& name, size_t from) {
  // `from` must not exceed the size of the log, or substr throws; callers take it from the same
  // file just before they connect.
  std::istringstream lines(Slurp(TlsServerDir() + "/tls_server.log").substr(from));
  // The prefix includes " data " and must start the line, so "untrusted" does not pick up the
  // lines of "untrusted_after_starttls". The lines "smtp_slow data EHLO" and "smtp_slow data AUTH"
  // give "EHLO AUTH"; no match gives an empty string.
  const std::string prefix = name + " data ";
  std::string line, seen;
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0)
      seen += (seen.empty() ? "" : " ") + line.substr(prefix.size());
  }
  return seen;
}

// A password readable inside the session never goes to a server off
// loopback without TLS: AUTH PLAIN and XOAUTH2 stop before EHLO (QUIT is all
// the server sees), while a connect without a login to it goes through.
TEST_F(TlsMailTest, PlainAndXoauth2RefuseAServerOffLoopbackWithoutTls) {
  const std::string address = Trimmed(Slurp(TlsServerDir() + "/outside_address"));
  if (address.empty() || RawPort("smtp_outside") == 0)
    GTEST_SKIP() << "this machine has no address besides loopback";
  auto object = New(false);
  for (int method : {4, 5}) {
    SCOPED_TRACE(method);
    // Marks the end of the log before the connect, so that only the commands of this attempt are
    // compared.
    const size_t logStart = Slurp(TlsServerDir() + "/tls_server.log").size();
    EXPECT_FALSE(ConnectSmtp(*object, address, method, method == 5 ? token_ : password_,
                             RawPort("smtp_outside")));
    std::string refused = "Refused AuthMethod " + std::to_string(method) + " to the SMTP server " +
                          address + " without TLS";
    EXPECT_NE(Log().find(refused), std::string::npos) << Log();
    EXPECT_NE(Log().find("GetLastError returns: " + Code(platform::kWsaEacces)), std::string::npos)
        << Log();
    EXPECT_EQ(CommandsSeen("smtp_outside", logStart), "QUIT");
  }
  // The same server and the same plain connection, but method 0 has no credential to expose: the
  // refusal depends on the login, not on the address alone.
  const size_t logStart = Slurp(TlsServerDir() + "/tls_server.log").size();
  ASSERT_TRUE(ConnectSmtp(*object, address, 0, "", RawPort("smtp_outside"))) << Log();
  object->Action(kSmtpDisconnect);
  EXPECT_EQ(CommandsSeen("smtp_outside", logStart), "HELO QUIT");
}

// Methods outside 0 to 5 count as 0 (HELO, no login) over TLS as well;
// 4 and 5 log in after EHLO.
TEST_F(TlsMailTest, MethodsOutOfRangeGreetWithHeloLikeMethodZero) {
  struct Case {
    int method;
    const char* seen;
  };
  // smtp_slow serves here as a listener that logs its commands. It is given the password even for
  // method 5, so it has to accept a login without the real token.
  const Case cases[] = {{0, "HELO QUIT"},      {6, "HELO QUIT"},      {-1, "HELO QUIT"},
                        {4, "EHLO AUTH QUIT"}, {5, "EHLO AUTH QUIT"}, {1000, "HELO QUIT"}};
  auto object = New(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const size_t logStart = Slurp(TlsServerDir() + "/tls_server.log").size();
    ASSERT_TRUE(
        ConnectSmtp(*object, "smtps://127.0.0.1", c.method, password_, RawPort("smtp_slow")))
        << Log();
    object->Action(kSmtpDisconnect);
    EXPECT_EQ(CommandsSeen("smtp_slow", logStart), c.seen);
  }
}

// The strings are not owned, so whatever they point to must outlive the test run. Initializers
// that stop at `code` leave `host` at loopback.
struct Failure {
  bool pop3;
  const char* scheme;
  const char* listener;  // a tls_server.py listener, or "plain" (aiosmtpd)
  const char* logged;    // in the debug log line
  uint32_t code;         // the last-error code the line reports
  const char* host = "127.0.0.1";
};

class TlsFailureCase : public TlsMailTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(TlsFailureCase, ConnectFailsClearlyAndNothingReachesTheServer) {
  const Failure& f = GetParam();
  int port = std::string(f.listener) == "plain" ? SmtpPort("plain") : RawPort(f.listener);
  ASSERT_NE(port, 0) << f.listener;
  uint32_t address = 0;
  if (!platform::ResolveIpv4(f.host, &address))
    GTEST_SKIP() << f.host << " does not resolve here: "
                 << Slurp(Env("MAILSIFT_TLS_CA_DIR") + "/no-hosts-entry");
  std::string server = std::string(f.scheme) + f.host;
  for (bool threads : {false, true}) {
    SCOPED_TRACE(threads ? "workers" : "host thread");
    const std::string plainLog = Slurp(SmtpDir() + "commands.log");
    const size_t rawLogStart = Slurp(TlsServerDir() + "/tls_server.log").size();
    // A log of each object's own: a line that comes late (the connect's
    // deadline and the handshake's end together) is still its object's.
    const std::string stem = logPath_;
    // New() and Log() both follow logPath_, so the switch must come before the object is made. The
    // path is put back below, before `continue` can be reached; otherwise the second pass would
    // build its name on the first one's suffix. Only EXPECT checks stand in between, as an ASSERT
    // would leave the test with the path changed.
    logPath_ = stem + (threads ? ".workers" : ".host");
    std::remove(logPath_.c_str());
    auto object = New(threads);
    if (f.pop3) {
      // Set before the connect, since the stalling listener fails by this time-out alone.
      object->Action(kPop3SetTimeout, {1500});
      EXPECT_FALSE(ConnectPop3(*object, server, port));
    } else {
      object->Action(kSmtpSetTimeout, {1500});
      EXPECT_FALSE(ConnectSmtp(*object, server, 2, password_, port));
    }
    // The object can be idle before its line is in the file, hence up to three more seconds. The
    // result is ignored because the check below fails with the whole log as its message.
    PollUntil([&] { return Log().find(f.logged) != std::string::npos; }, 3000);
    std::string log = Log();
    logPath_ = stem;
    EXPECT_NE(log.find(f.logged), std::string::npos) << log;
    // The first and the last match at the same position mean exactly one occurrence.
    EXPECT_EQ(log.find(f.logged), log.rfind(f.logged)) << log;  // one line
    std::string code =
        f.pop3 ? "GetLastError:" + Code(f.code) : "GetLastError returns: " + Code(f.code);
    EXPECT_NE(log.find(code), std::string::npos) << code << "\n" << log;
    // aiosmtpd writes a log of its own, so its full text is compared with the copy taken before
    // the connect. This holds only while no other test is using that server.
    if (std::string(f.listener) == "plain") {
      EXPECT_EQ(Slurp(SmtpDir() + "commands.log"), plainLog);
      continue;
    }
    // The commands the server saw: those that ask for the upgrade, nothing
    // after them (no login, no message, not even QUIT).
    std::string upgrade;
    if (std::string(f.scheme).find('+') != std::string::npos)
      upgrade = f.pop3 ? "STLS" : "EHLO STARTTLS";
    EXPECT_EQ(CommandsSeen(f.listener, rawLogStart), upgrade);
  }
}

// Every faulty TLS server, for both sessions; then the refused upgrades.
std::vector<Failure> FailureCases() {
  struct Fault {
    const char* listener;
    const char* logged;
    uint32_t code;
  };
  // The last two end in socket codes and not TLS ones: a peer that hangs up counts as a reset, a
  // silent one as a time-out.
  const Fault faults[] = {
      {"untrusted", "certificate not trusted", platform::kErrTlsUntrusted},
      {"wrongname", "certificate name mismatch", platform::kErrTlsNameMismatch},
      {"expired", "certificate expired", platform::kErrTlsExpired},
      {"garbage", "TLS handshake failed", platform::kErrTlsHandshake},
      {"hangup", "connection closed during the TLS handshake", platform::kWsaEconnreset},
      {"stall", "TLS timed out", platform::kWsaEtimedout},
  };
  // The list comes to 49 cases: 6 faults for 2 protocols, 3 refused upgrades, 2 bad certificates
  // after an upgrade, and 8 hostile servers in 4 forms.
  std::vector<Failure> cases;
  for (bool pop3 : {false, true}) {
    for (const Fault& f : faults)
      cases.push_back({pop3, pop3 ? "pop3s://" : "smtps://", f.listener, f.logged, f.code});
  }
  cases.push_back(
      {false, "smtp+starttls://", "plain", "does not offer STARTTLS", platform::kWsaEopnotsupp});
  cases.push_back({false, "smtp+starttls://", "starttls_refused", "refused STARTTLS",
                   platform::kWsaEopnotsupp});
  cases.push_back({true, "pop3+stls://", "pop3_nostls", "refused STLS", platform::kWsaEopnotsupp});
  // The upgrade granted, then a certificate that fails the checks.
  cases.push_back({false, "smtp+starttls://", "untrusted_after_starttls", "certificate not trusted",
                   platform::kErrTlsUntrusted});
  cases.push_back({true, "pop3+stls://", "expired_after_stls", "certificate expired",
                   platform::kErrTlsExpired});
  // The hostile chains and servers, over every form of TLS of both
  // protocols (tls_server.py's HOSTILE_FORM listeners).
  struct Hostile {
    const char* name;
    const char* logged;
    uint32_t code;
    const char* host;
  };
  const Hostile hostile[] = {
      {"ca_false_issuer", "certificate not trusted", platform::kErrTlsUntrusted, "127.0.0.1"},
      {"no_basic_constraints", "certificate not trusted", platform::kErrTlsUntrusted, "localhost"},
      {"name_constrained", "certificate not trusted", platform::kErrTlsUntrusted, "127.0.0.1"},
      {"tld_wildcard", "certificate name mismatch", platform::kErrTlsNameMismatch,
       "mailsift.test"},
      {"cn_only", "certificate name mismatch", platform::kErrTlsNameMismatch, "localhost"},
      {"expired_intermediate", "certificate expired", platform::kErrTlsExpired, "127.0.0.1"},
      {"rsa_kx", "TLS security too weak", platform::kErrTlsWeak, "127.0.0.1"},
      {"dhe1024", "TLS security too weak", platform::kErrTlsWeak, "localhost"},
  };
  const struct {
    bool pop3;
    const char* scheme;
    const char* suffix;
  } forms[] = {{false, "smtps://", "_smtps"},
               {false, "smtp+starttls://", "_starttls"},
               {true, "pop3s://", "_pop3s"},
               {true, "pop3+stls://", "_stls"}};
  // Static because the cases keep bare pointers that are used long after this function returns.
  // The reserve matters as much: growing the vector would move the strings, and short ones such as
  // "cn_only_smtps" may hold their characters inside the object, leaving earlier pointers
  // dangling. The 4 must match the number of `forms`, here 8 * 4 = 32, and the function may run
  // only once, as a second call would grow the vector past that.
  static std::vector<std::string> listeners;  // the cases point into it
  listeners.reserve(sizeof hostile / sizeof hostile[0] * 4);
  for (const Hostile& h : hostile) {
    for (const auto& form : forms) {
      listeners.push_back(std::string(h.name) + form.suffix);
      cases.push_back(
          {form.pop3, form.scheme, listeners.back().c_str(), h.logged, h.code, h.host});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsFailureCase, ::testing::ValuesIn(FailureCases()),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores. Listeners like "untrusted" occur for both protocols, so
                           // the prefix tells them apart; a new case must not repeat a protocol
                           // and listener pair.
                           return std::string(info.param.pop3 ? "pop3_" : "smtp_") +
                                  info.param.listener;
                         });

}  // namespace
}  // namespace email_test
