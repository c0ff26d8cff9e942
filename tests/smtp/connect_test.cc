// SmtpSession::Connect, Disconnect and the login exchanges against scripted
// servers: every failure's log text and last-error code, and the exact
// lines the client sends.
#include <cstring>
#include <string>
#include <vector>

#include "email/base/base64_coder.h"
#include "tests/smtp/session_test_util.h"

namespace smtp_test {
namespace {

using email::SmtpSession;

// Passes the length to the coder, so a NUL inside the text is encoded too: the ten bytes of "User
// Name\0" go in whole, which one login case needs. The returned string is a copy, because the
// coder that holds the encoded text is destroyed on return.
std::string Base64(const std::string& text) {
  email::Base64Coder coder;
  coder.Encode(text.data(), text.size());
  return std::string(coder.Encoded(), coder.EncodedLength());
}

// A port with nothing listening on it.
uint16_t ClosedPort() {
  // The listener is opened just to be given a port number and closed again at once, so that a
  // connect to that number is refused with 10061 instead of being answered.
  uint16_t port = 0;
  platform::SocketHandle s = platform::SocketListenLoopback(&port);
  platform::SocketClose(s);
  return port;
}

// Adds nothing to SessionTest; the separate name groups these tests in a suite of their own.
class ConnectTest : public SessionTest {};

// A whole session in order: greeting, HELO, a refused second connect, QUIT. The script reads one
// line after the HELO exchange, which has to be the QUIT, and answers it with 221.
TEST_F(ConnectTest, HeloLoginAndQuit) {
  LoopbackServer server([](Peer& peer) {
    GreetHelo(peer);
    peer.ReadLine();
    peer.Send("221 bye\r\n");
  });
  SmtpSession session;
  // An ASSERT, because every check below needs the open connection.
  ASSERT_TRUE(ConnectHelo(session, server.port()));
  EXPECT_EQ(session.ready(), 1);
  EXPECT_EQ(session.connected(), 1);
  EXPECT_NE(session.heloName(), "auto");
  EXPECT_FALSE(session.heloName().empty());
  // The refused second connect must leave the first session untouched: Disconnect still succeeds
  // afterwards, and the transcript holds a single HELO.
  EXPECT_FALSE(ConnectHelo(session, server.port())) << "a second connect while connected";
  EXPECT_TRUE(session.Disconnect());
  EXPECT_EQ(session.ready(), 0);
  EXPECT_EQ(session.connected(), 0);
  // The script has to finish before the transcript is read; otherwise the QUIT line might not be
  // in it yet.
  server.Join();
  EXPECT_EQ(server.Transcript(), "HELO " + session.heloName() + "\r\nQUIT\r\n");
  // The history runs from the newest reply to the oldest, without line ends: entry 0 answers QUIT,
  // entry 1 answers HELO and entry 2 is the greeting.
  EXPECT_EQ(session.history().At(0), "221 bye");
  EXPECT_EQ(session.history().At(1), "250 scripted.test");
  EXPECT_EQ(session.history().At(2), "220 scripted.test ESMTP");
  EXPECT_EQ(LogText(), "");
}

// Both calls fail on a session that was never connected. The log expected after the null server
// name is the same single line as before it, so that refusal shows only in the return value.
TEST_F(ConnectTest, DisconnectWhileDisconnectedLogsAndFails) {
  SmtpSession session;
  EXPECT_FALSE(session.Disconnect());
  EXPECT_EQ(LogText(), "Already disconnected from SMTP server, doing nothing\n");
  EXPECT_FALSE(session.Connect(nullptr, 0, "", "", 25, ""));
  EXPECT_EQ(LogText(), "Already disconnected from SMTP server, doing nothing\n");
}

// A failed connect names the server, the port, the error and, in
// parentheses, each address tried with the system's reason (whose words
// differ between systems); a text that is no host is refused before any
// socket is made.
TEST_F(ConnectTest, TcpConnectFailures) {
  // One closed port serves the whole table, and its number is built into the expected log texts
  // since it differs from run to run.
  const uint16_t port = ClosedPort();
  const std::string portText = std::to_string(port);
  // The rows differ in which side is at fault. An unreachable server gives 10061, a local address
  // of the other family 10047, and a local or server text that cannot be used 10022. "[::1]" loses
  // its brackets in the server name but has them in the address tried. "LocalAddress:::1" is the
  // label's colon followed by "::1". The "%d" in the bad host name must reach the log unchanged,
  // so the text may not be used as a format string.
  const struct {
    const char* server;
    const char* local;
    uint32_t error;
    std::string log;     // the whole line, or its start when `reason` is set
    std::string reason;  // the start of the parenthesised reason
  } kCases[] = {
      {"127.0.0.1", "", platform::kWsaEconnrefused,
       "Could not connect to the SMTP server 127.0.0.1 on port " + portText +
           ", GetLastError returns: 10061",
       "127.0.0.1:" + portText + ": "},
      {"127.0.0.1", "127.0.0.1", platform::kWsaEconnrefused,
       "Could not connect to the SMTP server 127.0.0.1 on port " + portText +
           " from LocalAddress:127.0.0.1, GetLastError returns: 10061",
       "127.0.0.1:" + portText + ": "},
      {"[::1]", "", platform::kWsaEconnrefused,
       "Could not connect to the SMTP server ::1 on port " + portText +
           ", GetLastError returns: 10061",
       "[::1]:" + portText + ": "},
      {"127.0.0.1", "::1", platform::kWsaEafnosupport,
       "Could not connect to the SMTP server 127.0.0.1 on port " + portText +
           " from LocalAddress:::1, GetLastError returns: 10047",
       "127.0.0.1:" + portText + ": no local address of this family"},
      {"127.0.0.1", "no-such-host.invalid", platform::kWsaEinval,
       "Could not connect to the SMTP server 127.0.0.1 on port " + portText +
           " from LocalAddress:no-such-host.invalid, GetLastError returns: 10022",
       "local address no-such-host.invalid: "},
      {"127.0.0.1", "127.1", platform::kWsaEinval,
       "Could not connect to the SMTP server 127.0.0.1 on port " + portText +
           " from LocalAddress:127.1, GetLastError returns: 10022",
       "local address 127.1: a numeric address other than"},
      {"bad%d.invalid", "", platform::kWsaEinval,
       "Refused the SMTP server text \"bad%d.invalid\" before connecting: a character a host "
       "name cannot hold, GetLastError returns: 10022",
       ""},
      {"", "", platform::kWsaEinval,
       "Could not connect to the SMTP server  on port " + portText +
           ", GetLastError returns: 10022",
       ""},
  };
  // Each row gets its own log capture and session, so neither log lines nor connection state carry
  // over from the row before.
  for (const auto& c : kCases) {
    LogCapture log("smtp_session_tcp_failure.log");
    SmtpSession session;
    EXPECT_FALSE(session.Connect(c.server, email::kAuthNone, "", "", port, c.local)) << c.log;
    // Checked before log.Text(), because reading the log file can change the last-error code.
    EXPECT_EQ(LastError(), c.error) << c.log;
    if (c.reason.empty()) {
      EXPECT_EQ(log.Text(), c.log + "\n");
    } else {
      const std::string start = c.log + " (" + c.reason;
      EXPECT_EQ(log.Text().substr(0, start.size()), start);
      // The system's wording is skipped, but the closing parenthesis and the line end must be the
      // last two characters, so nothing is logged after the reason.
      EXPECT_EQ(log.Text().substr(log.Text().size() - 2), ")\n") << log.Text();
    }
    // A failed connect must leave no half-open state behind: neither the connected flag nor an
    // open socket.
    EXPECT_EQ(session.connected(), 0);
    EXPECT_FALSE(session.socket().isOpen());
  }
}

// One login dialogue seen from both sides: what the scripted server answers, and what the client
// must send, log and return. RunLoginScript reads only the replies and the time-out; the test body
// checks the rest.
struct LoginCase {
  const char* name;
  // In the rows below, 0 logs in with HELO alone, while 1 (CRAM-MD5), 2 (AUTH LOGIN) and 3 (AUTH
  // LOGIN PLAIN) begin with EHLO.
  int method;
  const char* user;
  const char* password;
  // Entry i answers the i-th client line. Lines past the end get no answer, except QUIT, which the
  // script handles itself. An empty first entry makes the server silent.
  std::vector<std::string> replies;  // the greeting, then one per client line
  // Given to the session as its time-out. The silent server also uses it to work out how long to
  // hold the connection after a QUIT.
  uint32_t timeoutMs;
  bool result;
  // A '*' stands for the client's HELO name and is replaced before the comparison. The closing
  // QUIT is included where one is due.
  std::string sent;  // every line the client sent
  std::string log;
  // A 0 means the code is not checked even when the login fails, as in the rows where the client
  // itself gives up on a prompt.
  uint32_t error;  // checked when the login fails
};

// Sends `reply`, pausing 100 ms at each '\x01' in it.
void SendInPackets(Peer& peer, const std::string& reply) {
  // For "220-first\r\n", the marker and "220 second\r\n", the marker is found at 11: the first 11
  // characters go out, the pause follows, and start moves to 12, past the marker. The pause keeps
  // the two sends apart, so the client has to put the greeting together from separate reads.
  size_t start = 0;
  for (size_t at; (at = reply.find('\x01', start)) != std::string::npos; start = at + 1) {
    peer.Send(reply.substr(start, at - start));
    peer.Pause(100);
  }
  // Sends what follows the last marker, or the whole reply when it has none.
  peer.Send(reply.substr(start));
}

// The script answers each client line with the next reply and QUIT with
// 221. A script whose greeting is empty stays silent throughout.
void RunLoginScript(Peer& peer, const LoginCase& c) {
  // Decided from the greeting alone; it changes how a QUIT is treated further down.
  const bool silent = c.replies[0].empty();
  SendInPackets(peer, c.replies[0]);
  // Counting starts at 1 because reply 0, the greeting, has already gone out without waiting for a
  // client line.
  for (size_t i = 1;; ++i) {
    std::string line = peer.ReadLine();
    // An empty string ends the script. Lines keep their line end, as the QUIT comparison shows, so
    // a blank line from the client would not be mistaken for it.
    if (line.empty()) return;
    if (line == "QUIT\r\n") {
      // With a time-out of 300 ms the connection stays open for 900 ms, so a client that wrongly
      // sent QUIT here would run into its time-out again instead of seeing a close.
      if (silent) peer.Pause(3 * c.timeoutMs);  // past the client's time-out
      if (!silent) peer.Send("221 bye\r\n");
      return;
    }
    if (i < c.replies.size()) SendInPackets(peer, c.replies[i]);
  }
}

TEST_F(ConnectTest, LoginDialogues) {
  const std::string ehloReply = "250-scripted.test\r\n250 AUTH LOGIN CRAM-MD5\r\n";
  const std::string cramChallenge = "<1896.697170952@postoffice.reston.mci.net>";
  const std::string quit = "QUIT\r\n";
  const std::string greeting = "220 scripted.test ESMTP\r\n";
  // Only a refused HELO or EHLO adds this line; a failed login names its own step.
  const std::string unexpectedLogin = "An unexpected HELO/EHLO response was received\n";
  // The two password dialogues treat prompts differently. Method 2 answers by position: "334 ?*"
  // still gets the password, but a third 334 counts as failure. Method 3 compares the prompt text:
  // "334 password:" in lower case stops it before the password is sent. A line break in the user
  // name or password under method 3 is caught before the AUTH line, so the server sees just EHLO
  // and QUIT and cannot be handed an extra command such as RSET.
  const LoginCase kCases[] = {
      {"greeting with a wrong code",
       0,
       "",
       "",
       {"554 go away\r\n"},
       2000,
       false,
       quit,
       "An unexpected SMTP login response was received\n",
       platform::kWsaEprotonosupport},
      // A time-out leaves the connection in an unknown state: it is closed
      // without a QUIT, and the time-out stays the reason.
      {"greeting never comes: closed without QUIT",
       0,
       "",
       "",
       {""},
       300,
       false,
       "",
       "Timed Out waiting for response from SMTP server\n"
       "An unexpected SMTP login response was received\n",
       platform::kWsaEtimedout},
      {"greeting split over two packets",
       0,
       "",
       "",
       {"220-first\r\n\x01"
        "220 second\r\n",
        "250 ok\r\n"},
       2000,
       true,
       "HELO *\r\n" + quit,
       "",
       0},
      {"HELO refused",
       0,
       "",
       "",
       {greeting, "501 no\r\n"},
       2000,
       false,
       "HELO *\r\n" + quit,
       unexpectedLogin,
       platform::kWsaEprotonosupport},
      {"EHLO refused",
       2,
       "u",
       "p",
       {greeting, "502 no\r\n"},
       2000,
       false,
       "EHLO *\r\n" + quit,
       "An unexpected response was received occurred while sending the EHLO command\n" +
           unexpectedLogin,
       platform::kWsaEprotonosupport},
      {"AUTH LOGIN",
       2,
       "ann",
       "pa55",
       {greeting, ehloReply, "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n"},
       2000,
       true,
       "EHLO *\r\nAUTH LOGIN\r\n" + Base64("ann") + "\r\n" + Base64("pa55") + "\r\n" + quit,
       "",
       0},
      {"AUTH LOGIN not offered",
       2,
       "ann",
       "pa55",
       {greeting, ehloReply, "504 unknown\r\n"},
       2000,
       false,
       "EHLO *\r\nAUTH LOGIN\r\n" + quit,
       "Server does not support AUTH LOGIN\n",
       platform::kWsaEprotonosupport},
      {"AUTH LOGIN answers whatever the prompts say (aiosmtpd's User Name)",
       2,
       "ann",
       "pa55",
       {greeting, ehloReply, "334 " + Base64(std::string("User Name\0", 10)) + "\r\n",
        "334 " + Base64("password:") + "\r\n", "235 ok\r\n"},
       2000,
       true,
       "EHLO *\r\nAUTH LOGIN\r\n" + Base64("ann") + "\r\n" + Base64("pa55") + "\r\n" + quit,
       "",
       0},
      {"AUTH LOGIN with prompts that are no base64 text",
       2,
       "ann",
       "pa55",
       {greeting, ehloReply, "334 \r\n", "334 ?*\r\n", "235 ok\r\n"},
       2000,
       true,
       "EHLO *\r\nAUTH LOGIN\r\n" + Base64("ann") + "\r\n" + Base64("pa55") + "\r\n" + quit,
       "",
       0},
      {"AUTH LOGIN user refused",
       2,
       "ann",
       "pa55",
       {greeting, ehloReply, "334 VXNlcm5hbWU6\r\n", "535 who\r\n"},
       2000,
       false,
       "EHLO *\r\nAUTH LOGIN\r\n" + Base64("ann") + "\r\n" + quit,
       "Server did not respond correctly to AUTH LOGIN username field\n",
       platform::kWsaEprotonosupport},
      {"AUTH LOGIN third challenge",
       2,
       "ann",
       "pa55",
       {greeting, ehloReply, "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n",
        "334 " + Base64("Code:") + "\r\n"},
       2000,
       false,
       "EHLO *\r\nAUTH LOGIN\r\n" + Base64("ann") + "\r\n" + Base64("pa55") + "\r\n" + quit,
       "AUTH LOGIN authentication was unsuccessful: the server sent a third challenge where two "
       "(user name, password) were expected\n",
       0},
      {"AUTH LOGIN wrong password",
       2,
       "ann",
       "pa55",
       {greeting, ehloReply, "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "535 no\r\n"},
       2000,
       false,
       "EHLO *\r\nAUTH LOGIN\r\n" + Base64("ann") + "\r\n" + Base64("pa55") + "\r\n" + quit,
       "AUTH LOGIN authentication was unsuccessful\n",
       platform::kWsaEprotonosupport},
      {"LOGIN PLAIN",
       3,
       "ann",
       "pa55",
       {greeting, ehloReply, "334 Username:\r\n", "334 Password:\r\n", "235 ok\r\n"},
       2000,
       true,
       "EHLO *\r\nAUTH LOGIN PLAIN\r\nann\r\npa55\r\n" + quit,
       "",
       0},
      {"LOGIN PLAIN refused as stock aiosmtpd does",
       3,
       "ann",
       "pa55",
       {greeting, ehloReply, "501 5.5.2 Can't decode base64\r\n"},
       2000,
       false,
       "EHLO *\r\nAUTH LOGIN PLAIN\r\n" + quit,
       "Server does not support AUTH LOGIN PLAIN\n",
       platform::kWsaEprotonosupport},
      {"LOGIN PLAIN base64 username prompt",
       3,
       "ann",
       "pa55",
       {greeting, ehloReply, "334 VXNlcm5hbWU6\r\n"},
       2000,
       false,
       "EHLO *\r\nAUTH LOGIN PLAIN\r\n" + quit,
       "An unexpected error occurred while sending the username\n",
       0},
      {"LOGIN PLAIN user refused",
       3,
       "ann",
       "pa55",
       {greeting, ehloReply, "334 Username:\r\n", "535 who\r\n"},
       2000,
       false,
       "EHLO *\r\nAUTH LOGIN PLAIN\r\nann\r\n" + quit,
       "Server did not response correctly to AUTH LOGIN PLAIN username field\n",
       platform::kWsaEprotonosupport},
      {"LOGIN PLAIN odd password prompt",
       3,
       "ann",
       "pa55",
       {greeting, ehloReply, "334 Username:\r\n", "334 password:\r\n"},
       2000,
       false,
       "EHLO *\r\nAUTH LOGIN PLAIN\r\nann\r\n" + quit,
       "An unexpected error occurred while sending the password\n",
       0},
      {"LOGIN PLAIN wrong password",
       3,
       "ann",
       "pa55",
       {greeting, ehloReply, "334 Username:\r\n", "334 Password:\r\n", "535 no\r\n"},
       2000,
       false,
       "EHLO *\r\nAUTH LOGIN PLAIN\r\nann\r\npa55\r\n" + quit,
       "AUTH LOGIN PLAIN authentication was unsuccessful\n",
       platform::kWsaEprotonosupport},
      {"LOGIN PLAIN user holding a line break",
       3,
       "ann\r\nRSET",
       "pa55",
       {greeting, ehloReply},
       2000,
       false,
       "EHLO *\r\n" + quit,
       "An unexpected error occurred while sending the username\n",
       0},
      {"LOGIN PLAIN password holding a line break",
       3,
       "ann",
       "pa55\nRSET",
       {greeting, ehloReply},
       2000,
       false,
       "EHLO *\r\n" + quit,
       "An unexpected error occurred while sending the password\n",
       0},
      {"CRAM-MD5 (the RFC 2195 example)",
       1,
       "tim",
       "tanstaaftanstaaf",
       {greeting, ehloReply, "334 " + Base64(cramChallenge) + "\r\n", "235 ok\r\n"},
       2000,
       true,
       "EHLO *\r\nAUTH CRAM-MD5\r\ndGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n" + quit,
       "",
       0},
      {"CRAM-MD5 not offered",
       1,
       "tim",
       "x",
       {greeting, ehloReply, "504 unknown\r\n"},
       2000,
       false,
       "EHLO *\r\nAUTH CRAM-MD5\r\n" + quit,
       "Server does not support AUTH CRAM-MD5\n",
       platform::kWsaEprotonosupport},
      {"CRAM-MD5 wrong password",
       1,
       "tim",
       "tanstaaftanstaaf",
       {greeting, ehloReply, "334 " + Base64(cramChallenge) + "\r\n", "535 no\r\n"},
       2000,
       false,
       "EHLO *\r\nAUTH CRAM-MD5\r\ndGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n" + quit,
       "AUTH CRAM-MD5 authentication was unsuccessful\n",
       platform::kWsaEprotonosupport},
  };
  for (const LoginCase& c : kCases) {
    // Adds the row's name to each failure message, since all rows share the same checks.
    SCOPED_TRACE(c.name);
    LogCapture log("smtp_session_login.log");
    // The script holds a reference to the row, which stays valid because the table outlives the
    // server, and Join is called before the iteration ends.
    LoopbackServer server([&c](Peer& peer) { RunLoginScript(peer, c); });
    SmtpSession session;
    // A fixed name keeps the transcript independent of the machine's own host name.
    session.SetHeloName("client.test");
    session.SetTimeoutMs(c.timeoutMs);
    // Cleared first because many rows expect the same code; a value left over from the previous
    // row could otherwise make a check pass.
    platform::SetLastErrorCode(0);
    bool result = session.Connect("127.0.0.1", c.method, c.user, c.password, server.port(), "");
    // Saved at once, before Disconnect, Join and the log read get a chance to change it.
    uint32_t error = LastError();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(session.ready(), c.result ? 1 : 0);
    // Only a successful login still needs a Disconnect. After a failure Connect has already ended
    // the session, so a QUIT in those transcripts was sent by Connect itself.
    if (result) session.Disconnect();
    server.Join();
    // Turns "EHLO *\r\n" into "EHLO client.test\r\n". The loop ends because the inserted name
    // holds no '*', and the base64 alphabet has none either, so the credentials stay as they are.
    std::string expectedSent = c.sent;
    for (size_t at; (at = expectedSent.find('*')) != std::string::npos;) {
      expectedSent.replace(at, 1, "client.test");
    }
    EXPECT_EQ(server.Transcript(), expectedSent);
    EXPECT_EQ(log.Text(), c.log);
    // The code is compared only for rows that fail and name one; after a success it has no meaning
    // here.
    if (!c.result && c.error != 0) {
      EXPECT_EQ(error, c.error);
    }
    // The log must not show the password. Shorter ones are skipped because they would match by
    // chance: "p" occurs in "unexpected response", and an empty text is found in every string.
    if (strlen(c.password) >= 4) {
      EXPECT_EQ(log.Text().find(c.password), std::string::npos) << "the password reached the log";
    }
  }
}

// After a refused greeting or login the failing reply stays the last
// response: the code and history entry 0 are it, not the QUIT's 221.
TEST_F(ConnectTest, AFailedLoginKeepsItsReplyAsTheLastResponse) {
  const std::string greeting = "220 scripted.test ESMTP\r\n";
  const std::string ehlo = "250-scripted.test\r\n250 AUTH LOGIN CRAM-MD5\r\n";
  // For each refusal, the code and the two newest history entries expected. `before` is the reply
  // preceding the failed one, and is empty when the greeting itself was refused.
  const struct {
    const char* name;
    int method;
    std::vector<std::string> replies;
    int code;
    std::string newest, before;
  } kCases[] = {
      {"greeting refused", 0, {"554 no service\r\n"}, 554, "554 no service", ""},
      {"HELO refused", 0, {greeting, "501 bad name\r\n"}, 501, "501 bad name",
       "220 scripted.test ESMTP"},
      {"AUTH LOGIN password refused", 2,
       {greeting, ehlo, "334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n",
        "535 5.7.8 Authentication credentials invalid\r\n"},
       535, "535 5.7.8 Authentication credentials invalid", "334 UGFzc3dvcmQ6"},
      {"CRAM-MD5 refused", 1, {greeting, ehlo, "334 PDEyMzQ+\r\n", "535 no\r\n"}, 535,
       "535 no", "334 PDEyMzQ+"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Wraps the row in a LoginCase so that RunLoginScript can serve it. The expected result,
    // transcript, log and error are placeholders that the script does not read.
    LoginCase script{c.name, c.method, "ann", "pa55", c.replies, 2000, false, "", "", 0};
    LoopbackServer server([&script](Peer& peer) { RunLoginScript(peer, script); });
    SmtpSession session;
    EXPECT_FALSE(session.Connect("127.0.0.1", c.method, "ann", "pa55", server.port(), ""));
    server.Join();
    // Without this check the test could pass for the wrong reason: the QUIT must have gone out and
    // been answered with 221 for the next lines to show that the 221 did not replace the failing
    // reply.
    EXPECT_NE(server.Transcript().find("QUIT\r\n"), std::string::npos) << "QUIT was answered";
    // For the refused AUTH LOGIN password this is 535, not 221. Entry 1 is then the 334 that asked
    // for the password, so no reply is missing between the two.
    EXPECT_EQ(session.lastResponseCode(), c.code);
    EXPECT_EQ(session.history().At(0), c.newest);
    EXPECT_EQ(session.history().At(1), c.before);
  }
}

// The close leaves nothing to say goodbye to: no QUIT, the reason is the
// reset connection.
TEST_F(ConnectTest, CloseInMidGreetingDisconnects) {
  // The greeting breaks off without a line end, and "220-" also announces further lines, so the
  // client is still waiting for more when the close arrives.
  LoopbackServer server([](Peer& peer) {
    peer.Send("220-scripted.test is start");
    peer.Close();
  });
  SmtpSession session;
  EXPECT_FALSE(ConnectHelo(session, server.port()));
  EXPECT_EQ(session.connected(), 0);
  EXPECT_FALSE(session.socket().isOpen());
  EXPECT_EQ(LastError(), static_cast<uint32_t>(platform::kWsaEconnreset));
  // One line only: the close is noticed as such, so the time-out line that a silent server causes
  // does not appear.
  EXPECT_EQ(LogText(), "An unexpected SMTP login response was received\n");
  // The unfinished line is still recorded, so a caller can see how far the server got.
  EXPECT_EQ(session.history().At(0), "220-scripted.test is start");
  server.Join();
  // Nothing at all was sent, neither HELO nor QUIT. The transcript is read after Join, when the
  // script has ended.
  EXPECT_EQ(server.Transcript(), "");
}

TEST_F(ConnectTest, AutoHeloNameIsTheLocalHostName) {
  char expected[260] = {0};
  // The fallback mirrors what the session is expected to do when the host name cannot be read, so
  // the test also holds on such a machine.
  if (!platform::GetLocalHostName(expected, sizeof expected)) strcpy(expected, "localhost");
  LoopbackServer server([](Peer& peer) {
    GreetHelo(peer);
    peer.ReadLine();
    peer.Send("221 bye\r\n");
  });
  SmtpSession session;
  // "auto" is a placeholder that stays until a connect replaces it; the name is looked up during
  // Connect, not when the session is created.
  EXPECT_EQ(session.heloName(), "auto");
  ASSERT_TRUE(ConnectHelo(session, server.port()));
  EXPECT_EQ(session.heloName(), expected);
  session.Disconnect();
  server.Join();
  // Compares "HELO " (5 characters) plus the name: for a host called "box" that is the first 8
  // characters. The line end and the QUIT after it are left out.
  EXPECT_EQ(server.Transcript().substr(0, 5 + strlen(expected)), std::string("HELO ") + expected);
}

}  // namespace
}  // namespace smtp_test
