// The POP3 session against scripted servers: the dialogue, the reply reader
// with its time-out, pieces and broken connections, the tables, abort and
// the session lock.
#include "email/pop3/pop3_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "email/pop3/mail_content.h"
#include "platform/platform.h"
#include "tests/support/log_capture.h"
#include "tests/pop3/mailbox_handler.h"

namespace {

using pop3test::MailboxHandler;
using pop3test::Reply;
using pop3test::Say;
using ScriptedServer = pop3test::CommandServer;
using Strings = std::vector<std::string>;

// The texts have no final CR LF, as the mailbox handler requires. Size checks below use sizeof
// minus 1 to leave out the terminating NUL.
const char kMessage1[] = "Subject: one\r\n\r\nfirst body";
// Holds a line of a single dot and a line starting with a dot, so it comes back intact only if the
// dots doubled on the wire are undone.
const char kMessage2[] = "Subject: two\r\n\r\nsecond\r\n.\r\n.dotted";
// One plain part and one attachment, so a scan has both a flag and a name to find.
const char kMessage3[] =
    "Subject: three\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n"
    "\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee attachment\r\n"
    "--b\r\nContent-Type: application/pdf\r\n"
    "Content-Disposition: attachment; filename=\"a.pdf\"\r\n\r\n%PDF\r\n--b--";

// A reply sent in several writes with a pause of `gapMs` between them. An empty first piece
// therefore delays the first real byte.
Reply Pieces(Strings pieces, uint32_t gapMs) {
  Reply r;
  r.pieces = std::move(pieces);
  r.gapMs = gapMs;
  return r;
}

// Each test runs its own scripted server and session, and the log starts empty each time, so the
// exact log comparisons hold only what that test caused.
class Pop3SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint16_t granted;
    platform::StartSockets(0x0101, &granted);
  }

  // Connects `session` as user "u" with password "secret".
  static bool Login(email::Pop3Session* session, const ScriptedServer& server) {
    // Runs with the session's time-out as it stands. Tests that want a short one for a single
    // command set it after the login.
    return session->Connect("127.0.0.1", "u", "secret", server.port());
  }

  test_support::LogCapture log_{"pop3_session_test.log"};
};

TEST_F(Pop3SessionTest, LogsInReadsTheTablesAndLogsOut) {
  ScriptedServer server(Say("+OK ready\r\n"), MailboxHandler({kMessage1, kMessage2}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  EXPECT_EQ(session.connected(), 1);
  EXPECT_EQ(session.ready(), 1);
  int32_t count = 0, total = 0;
  EXPECT_TRUE(session.Stat(&count, &total));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(session.messageCount(), 2);
  int32_t size = 0;
  EXPECT_TRUE(session.MessageSize(2, &size));
  // The listed size counts the final CR LF but not the doubled dots: the text has 34 bytes, so the
  // size is 36.
  EXPECT_EQ(size, static_cast<int32_t>(sizeof kMessage2 - 1 + 2));
  std::string id = "unchanged";
  EXPECT_TRUE(session.MessageId(1, &id));
  EXPECT_EQ(id, "id-1");
  // With two messages, number 3 is out of range; the call fails and leaves the caller's string as
  // it was.
  EXPECT_FALSE(session.MessageId(3, &id));
  EXPECT_EQ(id, "id-1");
  EXPECT_TRUE(session.Noop());
  EXPECT_TRUE(session.Delete(1));
  EXPECT_TRUE(session.Reset());
  EXPECT_TRUE(session.Disconnect());
  EXPECT_EQ(session.connected(), 0);
  EXPECT_EQ(session.ready(), 0);
  // Both tables belong to one connection and are dropped with it, since message numbers may mean
  // other messages in the next one.
  EXPECT_FALSE(session.sizesListed());
  EXPECT_FALSE(session.idsListed());
  // The tables are read once per connection; LIST and UIDL each ran STAT
  // only the first time.
  EXPECT_EQ(server.commands(), (Strings{"USER u", "PASS secret", "STAT", "STAT", "LIST", "UIDL",
                                        "NOOP", "DELE 1", "RSET", "QUIT"}));
  EXPECT_EQ(log_.Text(), "");
}

TEST_F(Pop3SessionTest, RetrieveStoresTheMessageUnstuffedAndScansIt) {
  ScriptedServer server(Say("+OK\r\n"), MailboxHandler({kMessage1, kMessage2, kMessage3}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  email::MailContent content;
  ASSERT_TRUE(session.Retrieve(2, &content));
  // Building the string from the bare pointer works because the stored text ends with a NUL; the
  // length is checked separately.
  EXPECT_EQ(std::string(content.text()), kMessage2);
  EXPECT_EQ(content.length(), static_cast<int32_t>(sizeof kMessage2 - 1));
  EXPECT_EQ(session.bytesExpected(), static_cast<int32_t>(sizeof kMessage2 - 1 + 2));
  // Retrieving again into the same content replaces all of it.
  ASSERT_TRUE(session.Retrieve(3, &content));
  ASSERT_TRUE(session.Retrieve(3, &content));
  EXPECT_EQ(std::string(content.text()), kMessage3);
  // A scan appends to the attachment list, so one name after two retrievals shows that the former
  // content was cleared first.
  EXPECT_EQ(content.attachmentNames(), Strings{"a.pdf"});
  EXPECT_EQ(content.hasPlain(), 1);
  email::MailContent header;
  ASSERT_TRUE(session.RetrieveHeader(1, &header));
  // The header text ends with the CR LF of its last line; the blank line isn't part of it.
  EXPECT_EQ(std::string(header.text()), "Subject: one\r\n");
  EXPECT_EQ(server.commands().back(), "TOP 1 0");
}

TEST_F(Pop3SessionTest, RepliesInPiecesAreReadWhole) {
  // The pieces break inside "+OK" and between CR and LF, the spots where a reader looking at one
  // piece at a time would miss the end of a line.
  Reply greeting = Pieces({"+O", "K hel", "lo\r", "\n"}, 60);
  // Breaks a number in two and also the closing dot line, so the end has to be found across
  // pieces.
  Reply list = Pieces({"+OK\r\n1 12", "0\r\n2 200\r\n", ".\r", "\n"}, 60);
  Reply retr = Pieces({"+OK\r\nSubject: one\r\n\r\nfirst", " body\r\n.", "\r\n"}, 60);
  ScriptedServer server(greeting,
                        MailboxHandler({kMessage1, kMessage2}, {{"LIST", list}, {"RETR", retr}}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  int32_t size = 0;
  ASSERT_TRUE(session.MessageSize(2, &size));
  EXPECT_EQ(session.messageSizes(), (std::vector<int32_t>{120, 200}));
  email::MailContent content;
  ASSERT_TRUE(session.Retrieve(1, &content));
  // The table announced 120 octets for a message of 26 bytes: the closing dot line ends the
  // message, not the listed size.
  EXPECT_EQ(std::string(content.text()), kMessage1);
  // The progress after a completed retrieve is the whole reply, the piece
  // that completed it included.
  EXPECT_EQ(session.bytesReceived(),
            static_cast<int32_t>(std::string("+OK\r\nSubject: one\r\n\r\nfirst body\r\n.\r\n").size()));
}

// TOP gets the same answer: a lone "-ERR" line fails it at once (10043),
// the reply in the history; an error line is complete only when it is the
// whole reply so far.
TEST_F(Pop3SessionTest, ErrorLineEndsAHeaderRequest) {
  ScriptedServer server(Say("+OK\r\n"),
                        MailboxHandler({kMessage1}, {{"TOP", Say("-ERR not now\r\n")}}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  // Short, so that a reader waiting for a closing dot line would fail quickly, and with 10060
  // instead of the error checked below.
  session.SetTimeoutMs(300);
  log_.Clear();
  email::MailContent header;
  EXPECT_FALSE(session.RetrieveHeader(1, &header));
  EXPECT_EQ(platform::GetLastErrorCode(), static_cast<uint32_t>(platform::kWsaEprotonosupport));
  // The header request logs the same words as a full retrieval, so the text says RETR although TOP
  // was sent.
  EXPECT_EQ(log_.Text(), "Error retrieving the RETR response\n");
  EXPECT_EQ(session.history().At(0), "-ERR not now");
  EXPECT_TRUE(session.Noop());  // nothing of the reply was left behind
}

TEST_F(Pop3SessionTest, RepliesLongerThanTheirBuffersAreReadWhole) {
  // LIST announces 10 octets; the message is 200 kB and comes in small
  // pieces, so its buffer grows many times. The greeting exceeds the
  // 1000-byte status-line buffer.
  std::string body;
  // Every seventh line begins with a dot, so dots have to be removed all through the text and not
  // only near its start.
  for (int i = 0; body.size() < 200000; ++i)
    body += (i % 7 == 0 ? ".line " : "line ") + std::to_string(i) + "\r\n";
  std::string message = "Subject: long\r\n\r\n" + body + "end";
  // Builds the wire form by hand: the status line, then the message with a second dot before each
  // line that starts with one, then the closing dot line.
  std::string stuffed = "+OK\r\n";
  for (size_t start = 0; start < message.size();) {
    // The last line, "end", has no CR LF, so find gives npos and min brings it back to the size of
    // the message.
    size_t end = std::min(message.find("\r\n", start), message.size());
    // Moves past the CR LF so it is copied with its line; at the end of the text there is none to
    // step over.
    end = end == message.size() ? end : end + 2;
    if (message[start] == '.') stuffed += '.';
    stuffed.append(message, start, end - start);
    start = end;
  }
  stuffed += "\r\n.\r\n";
  Strings pieces;
  // Slices of 1500 bytes fall at arbitrary places, so some can split a line end or separate a
  // doubled dot.
  for (size_t at = 0; at < stuffed.size(); at += 1500) pieces.push_back(stuffed.substr(at, 1500));
  ScriptedServer server(Say("+OK " + std::string(5000, 'g') + "\r\n"),
                        MailboxHandler({message}, {{"LIST", Say("+OK\r\n1 10\r\n.\r\n")},
                                                   {"RETR", Pieces(pieces, 0)}}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  email::MailContent content;
  ASSERT_TRUE(session.Retrieve(1, &content));
  EXPECT_EQ(std::string(content.text(), content.length()), message);
}

// Sends one NOOP per row and checks the result, the last error, the history and whether the
// connection survives. A complete reply leaves the connection usable even if it is an error, while
// a read that never completes drops it, since late bytes could be taken for the next answer.
TEST_F(Pop3SessionTest, StatusLineReplies) {
  struct Case {
    const char* name;
    Reply noop;
    bool result;
    uint32_t error;      // the last error on failure
    const char* pushed;  // the newest history entry afterwards
    // Bytes after the line end keep a reply from counting as complete: "+OK\r\nextra" waits for
    // more and times out.
    bool standing;       // a complete reply leaves the connection; a failed read drops it
  } cases[] = {
      {"plain", Say("+OK\r\n"), true, 0, "", true},
      {"lower case", Say("+ok fine\r\n"), true, 0, "", true},
      {"error", Say("-ERR no\r\n"), false, 10043, "-ERR no", true},
      {"short", Say("+O\r\n"), false, 10043, "+O", true},
      {"bytes after the line end", Say("+OK\r\nextra"), false, 10060, "+OK\r\nextra", false},
      {"silence", Reply(), false, 10060, "", false},
      {"partial then silence", Say("+OK no end"), false, 10060, "+OK no end", false},
      {"pause longer than the time-out", Pieces({"+OK", " late\r\n"}, 700), false, 10060, "+OK",
       false},
      {"pauses shorter than the time-out", Pieces({"+OK", " a", " b\r\n"}, 150), true, 0, "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(Say("+OK\r\n"), MailboxHandler({}, {{"NOOP", c.noop}}));
    email::Pop3Session session;
    ASSERT_TRUE(Login(&session, server));
    // Set only after the login, so the greeting isn't under the short limit. In the last row two
    // pauses of 150 ms add up to 300 ms and still pass: the limit applies to each wait, not to the
    // whole reply.
    session.SetTimeoutMs(300);
    session.history().Resize(10);
    // Cleared so that an error left by the login can't pass for the one NOOP should set.
    platform::SetLastErrorCode(0);
    EXPECT_EQ(session.Noop(), c.result);
    // The error is compared on failure alone, as a successful call makes no promise about it.
    if (!c.result) {
      EXPECT_EQ(platform::GetLastErrorCode(), c.error);
    }
    EXPECT_EQ(session.history().At(0), c.pushed);
    EXPECT_EQ(session.connected(), c.standing ? 1 : 0);
  }
}

TEST_F(Pop3SessionTest, TimeOutOfZeroNeedsTheReplyWaitingAtTheFirstPoll) {
  // The empty first piece puts 40 ms before any byte, so nothing is waiting when the session polls
  // once.
  Reply late = Pieces({"", "+OK late\r\n"}, 40);
  ScriptedServer server(Say("+OK\r\n"), MailboxHandler({}, {{"NOOP", late}}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  session.SetTimeoutMs(0);
  EXPECT_FALSE(session.Noop());
  EXPECT_EQ(platform::GetLastErrorCode(), 10060u);
  EXPECT_EQ(session.connected(), 0) << "a timed-out read drops the connection";
  // A reply already waiting at the first poll is read.
  email::Pop3Session second;
  ASSERT_TRUE(Login(&second, server));
  second.SetTimeoutMs(0);
  // Sent on the socket directly, because Noop or Reset would poll right after sending. The test
  // can then wait for the answer before the session looks for it.
  ASSERT_TRUE(second.socket().Send("RSET\r\n", 6));
  bool waiting = false;
  // Waits up to ten seconds for the reply to arrive, so the single poll in ReadStatusLine is sure
  // to find data.
  ASSERT_TRUE(second.socket().WaitReadable(10000, &waiting));
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(second.ReadStatusLine());
}

TEST_F(Pop3SessionTest, SilentGreetingTimesOutAndDisconnects) {
  // An empty Reply as greeting accepts the connection and then says nothing.
  ScriptedServer server(Reply(), MailboxHandler({}));
  email::Pop3Session session;
  // Set before the login this time, because the greeting is read inside Connect.
  session.SetTimeoutMs(300);
  uint32_t start = platform::TickCount();
  EXPECT_FALSE(Login(&session, server));
  // The difference of two unsigned ticks stays right even if the counter wraps in between.
  uint32_t elapsed = platform::TickCount() - start;
  EXPECT_GE(elapsed, 300u);
  EXPECT_EQ(log_.Text(),
            "Failed while connected to read a command response from the POP3 server\n");
  EXPECT_EQ(session.connected(), 0);
  EXPECT_EQ(session.ready(), 0);
  EXPECT_EQ(server.commands(), Strings{}) << "a timed-out read is not followed by QUIT";
}

// The refusal rows reach the server and end with QUIT, as the connection is still in order. The
// rows with CR, LF or NUL are refused before connecting: the CR LF in "secret\r\nDELE 1" would end
// the PASS line and turn the rest into a second command.
TEST_F(Pop3SessionTest, LoginFailures) {
  struct Case {
    const char* name;
    const char* user;
    std::string password;
    const char* log;
    Strings commands;
  } cases[] = {
      {"wrong password",
       "u",
       "wrong",
       // The server's refusal is named: no network fault.
       "Failed while connected to read a PASS command response from the POP3 server: -ERR "
       "denied\n",
       {"USER u", "PASS wrong", "QUIT"}},
      {"refused user",
       "nobody",
       "secret",
       "Failed while connected to read a USER command response from the POP3 server: -ERR "
       "who?\n",
       {"USER nobody", "QUIT"}},
      {"line break in the password",
       "u",
       "secret\r\nDELE 1",
       "Refused a POP3 user name or password holding CR, LF or NUL\n",
       {}},
      {"line feed in the user name",
       "u\nx",
       "secret",
       "Refused a POP3 user name or password holding CR, LF or NUL\n",
       {}},
      {"NUL in the password",
       "u",
       std::string("sec\0ret", 7),
       "Refused a POP3 user name or password holding CR, LF or NUL\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    // The override applies to commands starting with "USER nobody"; any other user name gets the
    // mailbox's normal answer.
    ScriptedServer server(Say("+OK\r\n"),
                          MailboxHandler({}, {{"USER nobody", Say("-ERR who?\r\n")}}));
    email::Pop3Session session;
    EXPECT_FALSE(session.Connect("127.0.0.1", c.user, c.password, server.port()));
    EXPECT_EQ(log_.Text(), c.log);
    EXPECT_EQ(session.connected(), 0);
    EXPECT_EQ(session.ready(), 0);
    if (c.commands.empty()) {
      // An empty command list alone could also mean a connection that sent nothing, so the number
      // of connections is checked too.
      EXPECT_EQ(test_support::ConnectionsBefore(server), 0);
    } else {
      // The server notes commands on its own thread, so QUIT may be recorded only after Connect
      // has returned.
      test_support::WaitUntil([&] { return server.commands() == c.commands; });
    }
    // Compared once more after the wait, so that a mismatch prints both lists.
    EXPECT_EQ(server.commands(), c.commands);
  }
}

TEST_F(Pop3SessionTest, WrongPasswordReplyIsTheNewestHistoryEntry) {
  ScriptedServer server(Say("+OK\r\n"), MailboxHandler({}));
  email::Pop3Session session;
  EXPECT_FALSE(session.Connect("127.0.0.1", "u", "wrong", server.port()));
  // The QUIT after the refusal is answered as well, but accepted replies aren't put into the
  // history, so the refusal stays on top and nothing is below it.
  EXPECT_EQ(session.history().At(0), "-ERR denied");
  EXPECT_EQ(session.history().At(1), "");
}

TEST_F(Pop3SessionTest, LongUserNameAndPasswordAreSentWhole) {
  std::string user(300, 'n');
  // This handler accepts whatever it gets, so the command list shows exactly what the session
  // sent, without cuts or extra lines.
  ScriptedServer server(Say("+OK\r\n"), [](const std::string&) { return Say("+OK\r\n"); });
  email::Pop3Session session;
  ASSERT_TRUE(session.Connect("127.0.0.1", user, std::string(200, 'p'), server.port()));
  EXPECT_EQ(server.commands(), (Strings{"USER " + user, "PASS " + std::string(200, 'p')}));
}

TEST_F(Pop3SessionTest, RefusedTcpConnectIsLoggedWithItsError) {
  uint16_t port = 0;
  // Listening and closing at once yields a port number that was free a moment ago, so the connect
  // is refused and doesn't have to time out.
  platform::SocketHandle listener = platform::SocketListenLoopback(&port);
  platform::SocketClose(listener);  // nobody listens there now
  email::Pop3Session session;
  EXPECT_FALSE(session.Connect("127.0.0.1", "u", "secret", port));
  EXPECT_EQ(platform::GetLastErrorCode(), 10061u);
  // Only the start and the end of the line are compared, as the text between them is left open by
  // the test.
  const std::string start = "Could not connect to the POP3 mailbox, GetLastError:10061 (the server "
                            "127.0.0.1 on port " + std::to_string(port) + ": 127.0.0.1:" +
                            std::to_string(port) + ": ";
  EXPECT_EQ(log_.Text().substr(0, start.size()), start);
  EXPECT_EQ(log_.Text().substr(log_.Text().size() - 2), ")\n");
  EXPECT_EQ(session.connected(), 0);
}

// Disconnect is the one call here that logs when there is no connection; the others just return
// false, which keeps the log at its single line.
TEST_F(Pop3SessionTest, DisconnectWhileNotConnected) {
  email::Pop3Session session;
  EXPECT_FALSE(session.Disconnect());
  EXPECT_EQ(log_.Text(), "Already disconnected\n");
  int32_t count = 0, total = 0;
  email::MailContent content;
  EXPECT_FALSE(session.Stat(&count, &total));
  EXPECT_FALSE(session.Noop());
  EXPECT_FALSE(session.Retrieve(1, &content));
  EXPECT_EQ(log_.Text(), "Already disconnected\n");  // the others fail silently
}

TEST_F(Pop3SessionTest, LowerCaseOkPassesEverythingButStat) {
  // Gives every command the same lower-case reply, numbers included, so STAT can fail only over
  // the case of "+ok".
  ScriptedServer server(Say("+ok\r\n"), [](const std::string& command) {
    Reply r = Say("+ok 2 320\r\n");
    r.close = command == "QUIT";
    return r;
  });
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  EXPECT_TRUE(session.Noop());
  EXPECT_TRUE(session.Reset());
  int32_t count = -1, total = -1;
  platform::SetLastErrorCode(0);
  EXPECT_FALSE(session.Stat(&count, &total));
  // The reply was read and accepted as a status line, so no network error is set; Stat's own
  // stricter check rejects it.
  EXPECT_EQ(platform::GetLastErrorCode(), 0u);
  // The rejected reply isn't parsed, so the caller's count keeps its former value.
  EXPECT_EQ(count, -1);
  EXPECT_EQ(log_.Text(), "POP3 server did not respond correctly to the STAT response\n");
  EXPECT_TRUE(session.Disconnect());
}

TEST_F(Pop3SessionTest, StatReplies) {
  // A reply with one number fails without a log line, and the error reply is the only row that
  // logs.
  struct Case {
    const char* reply;
    bool result;
    int32_t count, total;
    const char* log;
  } cases[] = {
      {"+OK 2 320\r\n", true, 2, 320, ""},
      {"+OK  2 320\r\n", true, 2, 2, ""},  // each space is a separator
      {"+OK 7\r\n", false, 7, -1, ""},     // the count is stored all the same
      {"-ERR busy\r\n", false, -1, -1, "Error retrieving the STAT response from the POP3 server\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    log_.Clear();
    ScriptedServer server(Say("+OK\r\n"), MailboxHandler({}, {{"STAT", Say(c.reply)}}));
    email::Pop3Session session;
    ASSERT_TRUE(Login(&session, server));
    // Starting at -1 tells a value that was never stored from a stored 0.
    int32_t count = -1, total = -1;
    EXPECT_EQ(session.Stat(&count, &total), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(total, c.total);
    // The session's own count begins at 0, so a reply that stored nothing shows as 0 here while
    // the caller's variable stays at -1.
    EXPECT_EQ(session.messageCount(), c.count == -1 ? 0 : c.count);
    EXPECT_EQ(log_.Text(), c.log);
  }
}

TEST_F(Pop3SessionTest, MessageOutsideTheSizesTableIsNotRequested) {
  // Lists two messages although the mailbox holds three, so number 3 exists on the server but not
  // in the table.
  Reply list = Say("+OK\r\n1 120\r\n2 200\r\n.\r\n");
  ScriptedServer server(Say("+OK\r\n"),
                        MailboxHandler({kMessage1, kMessage2, kMessage1}, {{"LIST", list}}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  email::MailContent content;
  content.SetText(std::string("former text"));
  int32_t size = -1;
  EXPECT_FALSE(session.MessageSize(3, &size));
  EXPECT_EQ(size, -1);
  EXPECT_FALSE(session.Retrieve(3, &content));
  // Numbers start at 1, so 0 falls outside the table at its lower end.
  EXPECT_FALSE(session.RetrieveHeader(0, &content));
  // The number is checked before the content is touched, so a refused request doesn't cost the
  // caller the old text.
  EXPECT_EQ(std::string(content.text()), "former text");
  EXPECT_EQ(session.messageSizes(), (std::vector<int32_t>{120, 200}));
  // No RETR or TOP went out, and a single LIST served all three calls: a number missing from the
  // table doesn't cause it to be read again.
  EXPECT_EQ(server.commands(), (Strings{"USER u", "PASS secret", "STAT", "LIST"}));
}

TEST_F(Pop3SessionTest, UidlLineWithoutIdentifierKeepsLaterNumbers) {
  // The second line has a number but no identifier. It must still take a place in the table, or
  // "third" would move down to number 2.
  Reply uidl = Say("+OK\r\n1 first\r\n2\r\n3 third\r\n.\r\n");
  ScriptedServer server(Say("+OK\r\n"),
                        MailboxHandler({kMessage1, kMessage1, kMessage1}, {{"UIDL", uidl}}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  std::string id = "x";
  // Succeeds with an empty identifier: message 2 is listed, it just has no name.
  EXPECT_TRUE(session.MessageId(2, &id));
  EXPECT_EQ(id, "");
  EXPECT_TRUE(session.MessageId(3, &id));
  EXPECT_EQ(id, "third");
}

// Each row breaks the retrieval in a different way, and in all of them the caller's former text
// must survive. The history gets just the status line of the reply, so the rows cut off in the
// message show "+OK".
TEST_F(Pop3SessionTest, RetrieveFailures) {
  struct Case {
    const char* name;
    Reply retr;
    const char* log;
    uint32_t error;
    const char* pushed;
  } cases[] = {
      {"close in mid-reply",
       [] {
         Reply r = Say("+OK\r\nSubject: one\r\n");
         r.close = true;
         return r;
       }(),
       "Error retrieving the RETR response\n", 10054, "+OK"},
      {"error reply", Say("-ERR gone\r\n.\r\n"),
       "POP3 server did not respond correctly to the RETR response\n", 10043, "-ERR gone"},
      {"silence", Say("+OK\r\nSubj"), "Error retrieving the RETR response\n", 10060, "+OK"},
      // An error line alone is the whole reply (RFC 1939): the retrieve fails
      // at once, with the server's text in the history.
      {"error line alone", Say("-ERR no such message\r\n"),
       "POP3 server did not respond correctly to the RETR response\n", 10043,
       "-ERR no such message"},
      {"error line in pieces", Pieces({"-E", "rr no", " such message\r", "\n"}, 40),
       "POP3 server did not respond correctly to the RETR response\n", 10043,
       "-Err no such message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(Say("+OK\r\n"), MailboxHandler({kMessage1}, {{"RETR", c.retr}}));
    email::Pop3Session session;
    ASSERT_TRUE(Login(&session, server));
    session.SetTimeoutMs(300);
    int32_t size;
    // Reads the size table up front, so that Retrieve's own exchange is the first thing to happen
    // under the cleared log.
    ASSERT_TRUE(session.MessageSize(1, &size));
    log_.Clear();
    email::MailContent content;
    content.SetText(std::string("former text"));
    EXPECT_FALSE(session.Retrieve(1, &content));
    // Saved first, because reading the log file below may change the last error.
    uint32_t error = platform::GetLastErrorCode();
    EXPECT_EQ(log_.Text(), c.log);
    if (c.error != 0) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(session.history().At(0), c.pushed);
    EXPECT_EQ(std::string(content.text()), "former text");
  }
}

TEST_F(Pop3SessionTest, CommandsOnAConnectionTheServerDropped) {
  // Answers the listing in full and then closes, so the session learns of the close only with a
  // later command.
  Reply uidlThenClose = Say("+OK\r\n1 id-1\r\n.\r\n");
  uidlThenClose.close = true;
  ScriptedServer server(Say("+OK\r\n"), MailboxHandler({kMessage1}, {{"UIDL", uidlThenClose}}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  int32_t size = 0;
  std::string id;
  // Loads both tables while the connection is good, so the later failures can't come from a
  // missing table.
  ASSERT_TRUE(session.MessageSize(1, &size));
  ASSERT_TRUE(session.MessageId(1, &id));
  bool closed = false;  // the server's close shows as readable
  // Waits for the close to arrive, otherwise the NOOP below could race with it.
  ASSERT_TRUE(session.socket().WaitReadable(10000, &closed));
  ASSERT_TRUE(closed);
  // The first command still goes out; its read meets the close (a status
  // line's read failure logs nothing of its own) and drops the connection,
  // so every later command fails at once, as on a connection never made.
  EXPECT_FALSE(session.Noop());
  EXPECT_EQ(log_.Text(), "");
  EXPECT_EQ(session.connected(), 0);
  email::MailContent content;
  int32_t count = 0, total = 0;
  // After the drop each command has to fail without a log line, except Disconnect, which reports
  // that there is nothing to disconnect.
  struct Case {
    const char* command;
    std::function<bool()> run;
  } cases[] = {
      {"NOOP", [&] { return session.Noop(); }},
      {"RSET", [&] { return session.Reset(); }},
      {"STAT", [&] { return session.Stat(&count, &total); }},
      {"LIST", [&] { return session.List(); }},
      {"UIDL", [&] { return session.Uidl(); }},
      {"DELE", [&] { return session.Delete(1); }},
      {"RETR", [&] { return session.Retrieve(1, &content); }},
      {"TOP", [&] { return session.RetrieveHeader(1, &content); }},
      {"QUIT", [&] { return session.Disconnect(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    log_.Clear();
    EXPECT_FALSE(c.run());
    EXPECT_EQ(log_.Text(), std::string(c.command) == "QUIT" ? "Already disconnected\n" : "");
  }
  EXPECT_EQ(session.connected(), 0);
}

TEST_F(Pop3SessionTest, AbortFromAnotherThreadEndsTheRetrieval) {
  // Has no closing dot line, so without the abort the retrieval would wait until its time-out.
  Reply stalls = Say("+OK\r\nSubject: big\r\n\r\nthe first part of a long body\r\n");
  ScriptedServer server(Say("+OK\r\n"), MailboxHandler({kMessage1}, {{"RETR", stalls}}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  // Much longer than the abort should take, so that the retrieval ends by the abort and not by the
  // time-out.
  session.SetTimeoutMs(10000);
  int32_t size;
  ASSERT_TRUE(session.MessageSize(1, &size));
  log_.Clear();
  std::thread aborter([&session] {
    uint32_t start = platform::TickCount();
    // Waits for the first bytes, because an abort set before the retrieval begins has no effect.
    // The limit of five seconds keeps the thread from spinning for ever if nothing arrives.
    while (session.bytesReceived() == 0 && platform::TickCount() - start < 5000) {
      platform::SleepMs(5);
    }
    session.Abort();
  });
  email::MailContent content;
  content.SetText(std::string("former text"));
  EXPECT_FALSE(session.Retrieve(1, &content));
  // The thread refers to the session, so it has to finish before the session goes out of scope.
  aborter.join();
  EXPECT_EQ(log_.Text(), "Recieving mail aborted\n");
  EXPECT_EQ(std::string(content.text()), "former text");
  EXPECT_EQ(session.bytesExpected(), size);
  EXPECT_GT(session.bytesReceived(), 0);
  // The flag stays set after the aborted call.
  EXPECT_EQ(session.abortReceiving(), 1);
}

TEST_F(Pop3SessionTest, AbortBeforeARetrievalHasNoEffect) {
  ScriptedServer server(Say("+OK\r\n"), MailboxHandler({kMessage1}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  // Leaves the abort flag set with nothing running; the retrieval must start afresh and not obey
  // the old request.
  session.Abort();
  email::MailContent content;
  EXPECT_TRUE(session.Retrieve(1, &content));
  EXPECT_EQ(std::string(content.text()), kMessage1);
}

// The disconnect's RSET and QUIT are one step: a DELE from another thread
// that waits for the session meanwhile finds it disconnected, so QUIT never
// commits a deletion the RSET was there to withdraw.
TEST_F(Pop3SessionTest, ADeleteFromAnotherThreadNeverComesBetweenResetAndQuit) {
  // The pause of 150 ms inside the RSET reply holds the disconnect open long enough for Delete to
  // arrive in the middle of it.
  Reply slowReset = Pieces({"+OK", " reset\r\n"}, 150);
  ScriptedServer server(Say("+OK\r\n"), MailboxHandler({kMessage1}, {{"RSET", slowReset}}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  int32_t size;
  ASSERT_TRUE(session.MessageSize(1, &size));
  std::thread closer([&session] { EXPECT_TRUE(session.ResetAndDisconnect()); });
  while (server.commands().back() != "RSET") platform::SleepMs(2);
  // Blocks until the other thread has finished the whole disconnect, then finds no connection and
  // fails without sending anything.
  EXPECT_FALSE(session.Delete(1));
  closer.join();
  Strings commands = server.commands();
  // Gives the position of the first match, or the size of the list if there is none, which is how
  // the check below proves that DELE is missing.
  auto at = [&commands](const std::string& c) {
    return std::find(commands.begin(), commands.end(), c) - commands.begin();
  };
  EXPECT_EQ(at("DELE 1"), static_cast<long>(commands.size())) << "no DELE reached the server";
  // Consecutive positions show that no other command came between the two.
  EXPECT_EQ(at("QUIT"), at("RSET") + 1);
  EXPECT_EQ(session.connected(), 0);
}

TEST_F(Pop3SessionTest, StatFromAnotherThreadWaitsForTheRetrieval) {
  // Three pauses of 150 ms keep the retrieval running while the main thread asks for STAT.
  Reply slow = Pieces({"+OK\r\nSubject: one\r\n", "\r\nfirst ", "body\r\n", ".\r\n"}, 150);
  ScriptedServer server(Say("+OK\r\n"), MailboxHandler({kMessage1}, {{"RETR", slow}}));
  email::Pop3Session session;
  ASSERT_TRUE(Login(&session, server));
  int32_t size;
  // Fills the table first, so that RETR is the next command the server sees and the wait below can
  // look for it as the last one.
  ASSERT_TRUE(session.MessageSize(1, &size));
  email::MailContent content;
  std::thread retriever([&] { EXPECT_TRUE(session.Retrieve(1, &content)); });
  while (server.commands().back() != "RETR 1") platform::SleepMs(2);
  int32_t count = 0, total = 0;
  // Has to wait for the running retrieval; a STAT sent in the middle would mix its reply with the
  // message text.
  EXPECT_TRUE(session.Stat(&count, &total));
  retriever.join();
  EXPECT_EQ(std::string(content.text()), kMessage1);
  Strings events = server.events();
  // Gives the position of the last match counted from 1, or 0 if there is none. The last one
  // matters because the size table already caused an earlier STAT.
  auto last = [&events](const std::string& e) {
    return events.rend() - std::find(events.rbegin(), events.rend(), e);
  };
  // The "sent:" entry must come before the new STAT, so the server had finished the message before
  // the command reached it.
  EXPECT_LT(last("sent:RETR 1"), last("STAT"));
  EXPECT_EQ(count, 1);
}

}  // namespace
