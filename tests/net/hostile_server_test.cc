// Hostile servers against both sessions: one table row per way a server can
// misbehave, each with the outcome the limits in email/net/reply_limits.h
// promise: a clear result, its error code and log text, a connection
// dropped (and no QUIT) after a read or write that did not complete, history
// entries within their cap and never a message body, and the time and the
// peak memory of the row within bounds that follow from those limits.
//
// Every row runs against one scripted loopback server that serves a bounded
// number of connections with a bounded patience, and reads with a short
// time-out, so the whole table takes seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "email/net/reply_limits.h"
#include "email/net/reply_reader.h"
#include "email/pop3/mail_content.h"
#include "email/imap/imap_session.h"
#include "email/pop3/pop3_session.h"
#include "email/smtp/mail_address.h"
#include "email/smtp/smtp_message.h"
#include "email/smtp/smtp_session.h"
#include "platform/platform.h"
#include "tests/net/memory_meter.h"
#include "tests/support/black_hole.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"

namespace {

using test_support::CommandServer;
using test_support::LogCapture;
using test_support::LoopbackServer;
using test_support::MemoryMeter;
using test_support::Peer;
using test_support::Reply;
using test_support::Say;

// The time-out given to the sessions of the SMTP, POP3 and IMAP tables. The gaps of the trickling
// rows (60 and 40 ms a byte) must stay well below it, so that those rows end by the time the whole
// reply takes and not by one silent wait. kRowMs is derived from it too.
constexpr uint32_t kTimeoutMs = 300;
// Also the POP3 time-out in the cancel rows, and how long their canceller waits for a row to
// become ready.
constexpr uint32_t kPatienceMs = 5000;  // the server's, so that no row can hang
// What a loaded machine (two cores, ASan, Wine) may add to a documented
// bound; far below what any of the faults took.
constexpr uint32_t kSlackMs = 2500;
// The longest a row may take: one reply's whole deadline, plus the slack.
const uint32_t kRowMs = email::ReplyDeadlineMs(kTimeoutMs) + kSlackMs;

// A string copy of the mark, so that its length can enter kLongestEntry and the end of a cut entry
// can be compared with it.
const std::string kCutMark = email::kHistoryCutMark;
// A cut entry may exceed the cap by the length of the mark, no more.
const size_t kLongestEntry = email::kMaxHistoryEntryBytes + kCutMark.size();
// What a reply may cost next to its byte cap: its buffer grows by doubling
// (the old and the new block live at once while it grows), plus the copies
// a session keeps of it (its text, the history entry).
constexpr size_t kGrowthFactor = 6;
// The bound for rows whose replies fall under the general reply cap. Listings and message bodies
// have caps of their own, so their rows compute bounds from those.
const size_t kReplyMemory = kGrowthFactor * email::kMaxReplyBytes;

// Repeats whole lines until at least `bytes` are reached, so the result can run over by less than
// one line: the 17 bytes of "1 an-identifier\r\n" asked for 1048576 bytes give 61681 lines,
// 1048577 bytes. An empty `line` would keep the loop from ending.
std::string Lines(const std::string& line, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += line;
  return text;
}

// Checks the cap of the single entries and then their sum. The sum matters where a row wants a
// tighter limit than the caps give, such as the broken RETRs, whose history may hold no more than
// 40 bytes.
void ExpectEntriesWithinTheirCap(const email::ResponseHistory& history, size_t allBytes) {
  size_t total = 0;
  for (int i = 0; i < history.Size(); ++i) {
    std::string entry = history.At(i);
    total += entry.size();
    EXPECT_LE(entry.size(), kLongestEntry) << "entry " << i;
    // An entry over the cap is allowed only as a cut one, so it has to end in the mark. The
    // subtraction below relies on the cap being no shorter than the mark.
    if (entry.size() > email::kMaxHistoryEntryBytes) {
      EXPECT_EQ(entry.substr(entry.size() - kCutMark.size()), kCutMark);
    }
  }
  EXPECT_LE(total, allBytes);
}

// The result of one row's client calls, with their time and peak memory.
struct Measured {
  bool result = false;
  // The last error as the run left it; 0 when the run set none, because Measure clears it first.
  uint32_t error = 0;
  uint32_t elapsedMs = 0;
  // The meter's peak, compared with the row's memoryBound.
  size_t peakBytes = 0;
};

// Runs a row's client calls once and collects what ExpectOutcome judges. Set-up that should not
// count, such as the login before a POP3 command, has to happen before this call.
Measured Measure(const std::function<bool()>& run) {
  Measured m;
  // Made before the run, so that its peak covers the run.
  MemoryMeter meter;
  const uint32_t start = platform::TickCount();
  // Clears what set-up calls left behind; otherwise a run that fails without setting a code would
  // show an old one.
  platform::SetLastErrorCode(0);
  m.result = run();
  // Read right after the run, before another call can change it.
  m.error = platform::GetLastErrorCode();
  m.elapsedMs = platform::TickCount() - start;
  m.peakBytes = meter.peakBytes();
  return m;
}

// What every row states about its outcome.
struct Expected {
  // What the row's client calls return.
  bool result;
  uint32_t error;        // the last error on failure (0: not checked)
  // Compared as a prefix. An empty text is a prefix of whatever was logged, so "" leaves the log
  // unchecked.
  const char* logStart;  // what the log begins with
  // Compared with both the session's connected state and its socket, which have to agree.
  bool standing;         // connected afterwards
};

// Holds one measured row against its expectation. The connection state comes in as plain values,
// so the caller must read it before it disconnects. `name` serves the printed line alone.
void ExpectOutcome(const std::string& name, const Expected& want, const Measured& got,
                   const std::string& log, bool connected, bool socketOpen, size_t memoryBound) {
  EXPECT_EQ(got.result, want.result);
  // The code is compared only where a failure is expected and the row names one.
  if (!want.result && want.error != 0) {
    EXPECT_EQ(got.error, want.error);
  }
  // A search backwards from position 0 can match at the start alone, which makes this a prefix
  // test.
  EXPECT_EQ(log.rfind(want.logStart, 0), 0u) << log;
  EXPECT_EQ(connected, want.standing);
  EXPECT_EQ(socketOpen, want.standing);
  // One time limit for a whole row, also for rows that make several calls, such as the three
  // RETRs.
  EXPECT_LE(got.elapsedMs, kRowMs);
  EXPECT_LE(got.peakBytes, memoryBound);
  std::printf("%-58s %5u ms %9u bytes at most\n", name.c_str(),
              static_cast<unsigned>(got.elapsedMs), static_cast<unsigned>(got.peakBytes));
}

class HostileServerTest : public ::testing::Test {
 protected:
  // Sockets are started before a test body makes its first server or session.
  void SetUp() override {
    uint16_t granted;
    platform::StartSockets(0x0101, &granted);
  }
};

// ---- SMTP ----

struct SmtpCase {
  std::string name;
  // The server's side of the one connection the row makes.
  std::function<void(Peer&)> script;
  int method;  // the login exchange after EHLO; 0: HELO
  bool send;   // then a small message
  Expected expected;
  // Whether QUIT has to be in the server's transcript. It gets there in two ways: a login refused
  // by a complete reply says goodbye itself, and a connection still standing is disconnected by
  // the test. After an incomplete read the state is unknown and no QUIT may follow.
  bool quitSent;  // a connection in a known state says goodbye
  size_t memoryBound;
};

// Answers every further line with `reply`, and QUIT with 221.
void AnswerUntilQuit(Peer& peer, const std::string& reply) {
  // The loop ends on ReadLine's result and not on an empty `line`, unlike the scripts that test
  // the returned text with empty().
  for (std::string line; peer.ReadLine(&line);) {
    if (line == "QUIT") {
      peer.Send("221 bye\r\n");
      // Returning ends the script and with it the server's side of the talk.
      return;
    }
    // Sent as it stands, so `reply` must bring its own CR LF.
    peer.Send(reply);
  }
}

// `greeting`, then one reply per command line in order, then 221 to QUIT.
std::function<void(Peer&)> Dialogue(std::string greeting, std::vector<std::string> replies) {
  // The lambda keeps copies, because it runs on the server after this function's arguments are
  // gone. With replies {"250 hi", "550 no"} HELO gets the 250, MAIL the 550, a further command
  // "500 what" and QUIT 221. The refusal must come last in the list: a QUIT sent while replies
  // remain would be answered with the next of them.
  return [greeting, replies](Peer& peer) {
    peer.Send(greeting);
    for (const std::string& reply : replies) {
      // An empty line here means that the client has gone, so the rest of the replies has no
      // reader.
      if (peer.ReadLine().empty()) return;
      peer.Send(reply);
    }
    AnswerUntilQuit(peer, "500 what\r\n");
  };
}

// The greeting, EHLO, MAIL, RCPT and DATA accepted, then `inData` runs.
std::function<void(Peer&)> IntoData(std::function<void(Peer&)> inData) {
  // Leaves the server at the point where the client starts to send the message. `inData` then owns
  // the connection and has to take in the message, and also answer QUIT if the row expects one.
  return [inData](Peer& peer) {
    peer.Send("220 hostile.test\r\n");
    // One reply for each of HELO (or EHLO), MAIL, RCPT and DATA. This count holds for a message
    // with a single recipient; a second would bring another RCPT and shift the replies.
    for (const char* reply : {"250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n"}) {
      if (peer.ReadLine().empty()) return;
      peer.Send(reply);
    }
    inData(peer);
  };
}

// Carries the sender alone. The recipients and the content are separate arguments of
// SendPreparedMessage.
email::SmtpMessage SmallMessage() {
  email::SmtpMessage m;
  m.SetFrom("me@example.test");
  return m;
}

// Needs a session that has connected.
bool SendSmall(email::SmtpSession& session) {
  const std::string data = "Subject: hostile\r\n\r\nhello\r\n";
  // Exactly one recipient, as the scripted replies allow for one RCPT line.
  std::vector<email::MailAddress> one = {email::MailAddress("", "you@example.test")};
  return session.SendPreparedMessage(data.data(), data.size(), one, SmallMessage(), 4096);
}

// Builds the table in two parts: rows written out by hand, then one row for each pair of login
// exchange and challenge. The outcomes follow one pattern. A failed login ends closed; a send
// refused by a complete reply leaves the connection standing; a reply that breaks off, stalls or
// passes its cap drops the connection without QUIT.
std::vector<SmtpCase> SmtpCases() {
  // The codes tell the failures apart: silence or slowness gives kTimedOut, a complete reply with
  // the wrong code kWrong, a reply past its cap kTooLong, and a close in mid-reply kClosed.
  const uint32_t kTimedOut = platform::kWsaEtimedout, kWrong = platform::kWsaEprotonosupport,
                 kTooLong = platform::kWsaEmsgsize, kClosed = platform::kWsaEconnreset;
  // Any failed step of a send leaves this code, whatever the reason.
  const uint32_t kStep = platform::kErrInvalidArgument;
  const std::string kGreeting = "220 hostile.test\r\n";
  // The text names the cap in figures, so a change of the cap has to be made here as well.
  const char* const kTooLongLog = "The SMTP server's reply was longer than 65536 bytes";
  std::vector<SmtpCase> cases = {
      {"never greets", [](Peer& peer) { peer.Drain(); }, 0, false,
       {false, kTimedOut, "Timed Out waiting for response from SMTP server", false}, false,
       kReplyMemory},
      {"closes in mid-reply",
       [](Peer& peer) {
         // The hyphen after the code announces further lines, so neither the whole first line nor
         // the half second one completes the reply. The close then decides the outcome.
         peer.Send("220-hello\r\n220-wor");
         peer.Close();
       },
       0, false, {false, kClosed, "An unexpected SMTP login response was received", false},
       false, kReplyMemory},
      {"endless greeting line without CR LF",
       [](Peer& peer) {
         // 204800 bytes without a line end, far beyond the 65536 that the log text names.
         peer.Send(std::string(200 * 1024, 'x'));
         // Keeps the server's end open and reading, so that the client's own cap ends the read and
         // not a close by the server.
         peer.Drain();
       },
       0, false, {false, kTooLong, kTooLongLog, false}, false, kReplyMemory},
      {"continuation lines with an unexpected code",
       [](Peer& peer) {
         // Each line is whole, but its hyphen promises another. The row expects kTooLong and not
         // kWrong, since the wrong code would count only once the reply is complete.
         peer.Send(Lines("250-a continuation line\r\n", 1 << 20));
         peer.Drain();
       },
       0, false, {false, kTooLong, kTooLongLog, false}, false, kReplyMemory},
      // Every byte comes within the time-out, but the whole greeting takes
      // longer than its deadline.
      {"trickling greeting",
       [](Peer& peer) {
         // 50 bytes at 60 ms each take about three seconds. A single gap is a fifth of the 300 ms
         // time-out, so a limit on the silence between bytes alone would let this greeting
         // through.
         peer.Trickle("220 a greeting that takes far too long to arrive\r\n", 60);
         peer.Drain();
       },
       0, false, {false, kTimedOut, "Timed Out waiting for response from SMTP server", false},
       false, kReplyMemory},
      {"NUL and high bytes in the greeting",
       [](Peer& peer) {
         // The length is given by hand (4 bytes "220 ", 3 odd bytes, 4 of " odd", 2 of CR LF: 13),
         // because the text would otherwise end at its NUL. The POP3 rows with a NUL do the same
         // with 17 and 9.
         peer.Send(std::string("220 \0\xff\x80 odd\r\n", 13));
         // Takes the HELO, whose answer again holds a high byte. The row expects the login to
         // succeed: odd bytes after the code do no harm.
         peer.ReadLine();
         peer.Send("250 \xfe\r\n");
         AnswerUntilQuit(peer, "500 what\r\n");
       },
       0, false, {true, 0, "", true}, true, kReplyMemory},
      {"wrong code to the greeting", Dialogue("554 go away\r\n", {}), 0, false,
       {false, kWrong, "An unexpected SMTP login response was received", false}, true,
       kReplyMemory},
      {"wrong code to HELO", Dialogue(kGreeting, {"550 no\r\n"}), 0, false,
       {false, kWrong, "An unexpected HELO/EHLO response was received", false}, true,
       kReplyMemory},
      {"wrong code to EHLO", Dialogue(kGreeting, {"550 no\r\n"}), email::kAuthLogin, false,
       {false, kWrong, "An unexpected response was received occurred while sending the EHLO",
        false},
       true, kReplyMemory},
      {"wrong code to MAIL", Dialogue(kGreeting, {"250 hi\r\n", "550 no\r\n"}), 0, true,
       {false, kStep, "An unexpected MAIL response was received", true}, true, kReplyMemory},
      {"wrong code to RCPT", Dialogue(kGreeting, {"250 hi\r\n", "250 ok\r\n", "550 no\r\n"}), 0,
       true, {false, kStep, "An unexpected RCPT response was received", true}, true, kReplyMemory},
      {"wrong code to DATA",
       Dialogue(kGreeting, {"250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "550 no\r\n"}), 0, true,
       {false, kStep, "An unexpected DATA response was received", true}, true, kReplyMemory},
      {"wrong code to the end of the message",
       IntoData([](Peer& peer) {
         peer.ReadData();
         // A complete refusal after the message has been read. The session knows where it stands,
         // so the connection stays up and the test's Disconnect brings the QUIT.
         peer.Send("554 rejected\r\n");
         AnswerUntilQuit(peer, "500 what\r\n");
       }),
       0, true, {false, kStep, "An unexpected end of message response was received", true},
       true, kReplyMemory},
      {"resets in mid-DATA",
       IntoData([](Peer& peer) {
         peer.ReadSome();
         // Ends the connection without a reply to the message. The log text is the same as for the
         // refusal above, but here the connection is dropped and no QUIT is sent.
         peer.Close();
       }),
       0, true, {false, kStep, "An unexpected end of message response was received", false},
       false, kReplyMemory},
      {"endless reply to the end of the message",
       IntoData([](Peer& peer) {
         peer.ReadData();
         // The code is the one a client hopes for, yet the reply has no last line. The send's
         // error is the general kStep, so the log text is what shows that the cap ended it.
         peer.Send(Lines("250-still going\r\n", 1 << 20));
         peer.Drain();
       }),
       0, true, {false, kStep, kTooLongLog, false}, false, kReplyMemory},
  };
  // Every login exchange meets a challenge of 10 KB and one that is not
  // base64, then a refusal of whatever it answers.
  struct Login {
    int method;
    const char* name;
    // Each exchange logs a text of its own on failure, which shows that the row went through the
    // intended one.
    const char* log;
  };
  const Login kLogins[] = {
      {email::kAuthLogin, "LOGIN", "Server did not respond correctly to AUTH LOGIN username field"},
      {email::kAuthLoginPlain, "LOGIN PLAIN", "An unexpected error occurred while sending the username"},
      {email::kAuthCramMd5, "CRAM-MD5", "AUTH CRAM-MD5 authentication was unsuccessful"},
      {email::kAuthPlain, "PLAIN", "AUTH PLAIN authentication was unsuccessful"},
      {email::kAuthXoauth2, "XOAUTH2", "AUTH XOAUTH2 authentication was unsuccessful"},
  };
  // The first is well-formed base64: 10240 characters, a multiple of four, which decode to 7680
  // bytes. With its code it stays far below the 65536-byte cap, so it tests the login code's
  // handling of length and not the reader's limit. The second holds characters outside the base64
  // alphabet.
  const std::pair<const char*, std::string> kChallenges[] = {
      {"a 10 KB challenge", std::string(10 * 1024, 'Q')},
      {"an invalid base64 challenge", "!!**@@==\x01\x80"},
  };
  // Five exchanges with two challenges give ten rows.
  for (const Login& login : kLogins) {
    for (const auto& challenge : kChallenges) {
      // 334 is the code with which an SMTP server asks for the next step of a login.
      std::string text = "334 " + challenge.second + "\r\n";
      // The error is left unchecked (0) here and the log text has to do. The challenge and the
      // refusal both arrive whole, so the failed login still says QUIT before it closes.
      cases.push_back({std::string(challenge.first) + " to AUTH " + login.name,
                       [text](Peer& peer) {
                         peer.Send("220 hostile.test\r\n");
                         // Takes the EHLO; the read after the next reply takes the AUTH command,
                         // which the challenge then answers.
                         peer.ReadLine();
                         peer.Send("250 hi\r\n");
                         peer.ReadLine();
                         peer.Send(text);
                         // Whatever the client makes of the challenge is refused, however many
                         // further lines its exchange sends.
                         AnswerUntilQuit(peer, "535 no\r\n");
                       },
                       login.method, false, {false, 0, login.log, false}, true, kReplyMemory});
    }
  }
  return cases;
}

// Gives each row a server and a session of its own, so nothing carries over from one misbehaviour
// to the next.
TEST_F(HostileServerTest, SmtpServersThatMisbehave) {
  for (const SmtpCase& c : SmtpCases()) {
    SCOPED_TRACE(c.name);
    LogCapture log("hostile_smtp.log");
    LoopbackServer server(c.script, 1, kPatienceMs);
    email::SmtpSession session;
    session.SetHeloName("client.test");
    session.SetTimeoutMs(kTimeoutMs);
    Measured got = Measure([&] {
      bool ok = session.Connect("127.0.0.1", c.method, "user", "password", server.port(), "");
      // Reads as (ok && c.send) ? SendSmall : ok. A failed connect is the row's result, and no
      // send is tried on it.
      return ok && c.send ? SendSmall(session) : ok;
    });
    // Has to come before the Disconnect below, which would change the state that is checked.
    ExpectOutcome(c.name, c.expected, got, log.Text(), session.connected() != 0,
                  session.socket().isOpen(), c.memoryBound);
    ExpectEntriesWithinTheirCap(session.history(), 10 * kLongestEntry);
    // Says goodbye on a connection that is still up, which also lets a script waiting in
    // AnswerUntilQuit finish before the Join.
    if (session.connected() != 0) session.Disconnect();
    // The transcript is read after the server has ended, so that it is complete.
    server.Join();
    EXPECT_EQ(server.Transcript().find("QUIT\r\n") != std::string::npos, c.quitSent);
  }
}

// ---- POP3 ----

using Pop3Run = std::function<bool(email::Pop3Session&, email::MailContent*, uint16_t port)>;

// One POP3 row: how the server greets and answers, what the client does, and what must come of it.
struct Pop3Case {
  // More than a label: rows whose name begins with "STAT announcing" get an extra check that the
  // message count stayed 0.
  std::string name;
  // An empty Reply stands for a server that sends no greeting.
  Reply greeting;
  std::map<std::string, Reply> replies;  // by command word; others: "+OK"
  Pop3Run run;                           // nullptr: the row is the login itself
  Expected expected;
  // Expected without the CR LF of the reply.
  const char* newest;  // the newest history entry afterwards (nullptr: not checked)
  size_t memoryBound;
  // Mostly ten full entries; far tighter in the row that shows that message texts stay out of the
  // history.
  size_t historyBound;  // all entries together
};

// A reply after which the server closes the connection.
Reply Closing(const std::string& text) {
  Reply r = Say(text);
  r.close = true;
  return r;
}

// Sends the text byte by byte, so that the client sees steady progress while the whole reply runs
// late.
Reply Trickled(const std::string& text, uint32_t gapMs) {
  Reply r;
  for (char ch : text) r.pieces.push_back(std::string(1, ch));
  r.gapMs = gapMs;
  return r;
}

// Looks the command up in the row's replies first and falls back to the defaults of an agreeable
// server, so a row lists just what it needs to differ.
test_support::Handler Pop3Handler(const std::map<std::string, Reply>& replies) {
  return [replies](const std::string& command) {
    // A command without arguments has no space; the failed find then makes substr take all of it.
    std::string verb = command.substr(0, command.find(' '));
    auto it = replies.find(verb);
    if (it != replies.end()) return it->second;
    if (verb == "QUIT") return Closing("+OK bye\r\n");
    // Enough for USER, PASS and NOOP. Commands whose answers carry figures, such as STAT and LIST,
    // need replies from the row.
    return Say("+OK\r\n");
  };
}

// Serves as the measured call of the login rows and as the set-up of the others.
bool Login(email::Pop3Session& s, uint16_t port) {
  return s.Connect("127.0.0.1", "user", "secret", port);
}

// The figures are dropped; the rows look at the result, the error and the session's message count.
bool Stat(email::Pop3Session& s, email::MailContent*, uint16_t) {
  int32_t count = 0, total = 0;
  return s.Stat(&count, &total);
}

bool Retrieve(email::Pop3Session& s, email::MailContent* m, uint16_t) { return s.Retrieve(1, m); }

// Three retrieves of a message that never ends, logging in again after each.
bool RetrieveThrice(email::Pop3Session& s, email::MailContent* m, uint16_t port) {
  // Becomes true if one of the retrieves succeeds, which the row counts as a failure.
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    // Each broken retrieve costs the connection, so the next needs a new login. If that fails the
    // function returns true, which the row does not expect, so a missing reconnect cannot pass for
    // a failed retrieve.
    if (i > 0 && !Login(s, port)) return true;
    // Retrieve stands first so that it runs in each pass, whatever `any` holds.
    any = s.Retrieve(1, m) || any;
  }
  return any;
}

// Rows written out by hand, then one per command that the server refuses. The two STAT rows test
// the limit on counts from both sides of the 32-bit range: 4000000000 does not fit and is logged
// as 2147483647, the largest int32_t, while 30000000 fits and is refused all the same.
std::vector<Pop3Case> Pop3Cases() {
  const uint32_t kTimedOut = platform::kWsaEtimedout, kWrong = platform::kWsaEprotonosupport,
                 kTooLong = platform::kWsaEmsgsize, kClosed = platform::kWsaEconnreset;
  const Reply kOk = Say("+OK\r\n");
  // Two messages of 200 bytes in all, matching the two of 100 in kListTwo. The caps below are
  // computed from these figures, so they have to change together.
  const Reply kStatTwo = Say("+OK 2 200\r\n");
  const Reply kListTwo = Say("+OK\r\n1 100\r\n2 100\r\n.\r\n");
  // The listing cap follows from the announced number of messages, here two.
  const size_t kListingMemory = kGrowthFactor * email::ListingCapBytes(2);
  // The body cap follows from the size that LIST announced, here 100 bytes.
  const size_t kBodyMemory = kGrowthFactor * email::BodyCapBytes(100);
  // The buffer of a large announced message starts at its size, at most
  // 32 MiB, and then grows with what arrives.
  const size_t kFirstBodyBlock = size_t{32} << 20;
  const size_t kAllEntries = 10 * kLongestEntry;
  Pop3Run top = [](email::Pop3Session& s, email::MailContent* m, uint16_t) {
    return s.RetrieveHeader(1, m);
  };
  Pop3Run noop = [](email::Pop3Session& s, email::MailContent*, uint16_t) { return s.Noop(); };
  Pop3Run list = [](email::Pop3Session& s, email::MailContent*, uint16_t) { return s.List(); };
  Pop3Run uidl = [](email::Pop3Session& s, email::MailContent*, uint16_t) { return s.Uidl(); };
  // Two megabytes of text without the line of a single dot that ends a POP3 message. Announced as
  // 100 bytes it passes the body cap and gives kTooLong; announced as 107000000 it stays below,
  // and the close ends it with kClosed.
  const std::string hugeRetr = "+OK\r\n" + Lines("a line of a message that goes on\r\n", 2 << 20);
  std::vector<Pop3Case> cases = {
      {"greeting that never comes", Reply(), {}, nullptr,
       {false, kTimedOut, "", false}, nullptr, kReplyMemory, kAllEntries},
      {"wrong reply to the greeting", Say("-ERR busy\r\n"), {}, nullptr,
       {false, kWrong, "", false}, nullptr, kReplyMemory, kAllEntries},
      {"wrong reply to USER", kOk, {{"USER", Say("-ERR who\r\n")}}, nullptr,
       {false, kWrong, "", false}, "-ERR who", kReplyMemory, kAllEntries},
      {"wrong reply to PASS", kOk, {{"PASS", Say("-ERR no\r\n")}}, nullptr,
       {false, kWrong, "", false}, "-ERR no", kReplyMemory, kAllEntries},
      {"STAT announcing four thousand million messages", kOk,
       {{"STAT", Say("+OK 4000000000 1000\r\n")}}, Stat,
       {false, kTooLong, "The POP3 server announced 2147483647 messages", true}, nullptr,
       kReplyMemory, kAllEntries},
      {"STAT announcing thirty million messages", kOk, {{"STAT", Say("+OK 30000000 0\r\n")}},
       Stat, {false, kTooLong, "The POP3 server announced 30000000 messages", true}, nullptr,
       kReplyMemory, kAllEntries},
      {"LIST without its terminator, then a close", kOk,
       {{"STAT", kStatTwo}, {"LIST", Closing("+OK\r\n1 100\r\n2 100\r\n")}}, list,
       {false, kClosed, "Error retrieving the LIST response", false}, nullptr, kListingMemory,
       kAllEntries},
      {"LIST with junk lines", kOk,
       {{"STAT", kStatTwo}, {"LIST", Say("+OK\r\n\x01\x02 junk\r\n\r\n  \t\r\n1 x\r\n.\r\n")}},
       list, {true, 0, "", true}, nullptr, kListingMemory, kAllEntries},
      {"UIDL without its terminator, then silence", kOk,
       {{"STAT", kStatTwo}, {"UIDL", Say("+OK\r\n1 a\r\n2 b\r\n")}}, uidl,
       {false, kTimedOut, "Error retrieving the UIDL response", false}, nullptr, kListingMemory,
       kAllEntries},
      {"UIDL with junk lines", kOk,
       {{"STAT", kStatTwo}, {"UIDL", Say("+OK\r\n\xff\xfe\r\nx y z\r\n-1 neg\r\n.\r\n")}}, uidl,
       {true, 0, "", true}, nullptr, kListingMemory, kAllEntries},
      {"UIDL that never ends", kOk,
       {{"STAT", kStatTwo}, {"UIDL", Say("+OK\r\n" + Lines("1 an-identifier\r\n", 1 << 20))}},
       uidl, {false, kTooLong, "Error retrieving the UIDL response", false}, nullptr,
       kListingMemory, kAllEntries},
      {"RETR that never ends", kOk,
       {{"STAT", kStatTwo}, {"LIST", kListTwo}, {"RETR", Say(hugeRetr)}}, Retrieve,
       {false, kTooLong, "Error retrieving the RETR response", false}, "+OK", kBodyMemory,
       kAllEntries},
      // A message announced as 107 MB that breaks off three times: the
      // history keeps only the status lines, and nothing of the texts
      // stays held.
      {"three RETRs of a huge message that break off", kOk,
       {{"STAT", Say("+OK 1 107000000\r\n")},
        {"LIST", Say("+OK\r\n1 107000000\r\n.\r\n")},
        {"RETR", Closing(hugeRetr)}},
       RetrieveThrice, {false, kClosed, "Error retrieving the RETR response", false}, "+OK",
       kFirstBodyBlock + kGrowthFactor * hugeRetr.size(), 10 * 4},
      {"RETR with lone CR, LF and NUL", kOk,
       {{"STAT", kStatTwo}, {"LIST", kListTwo},
        {"RETR", Say(std::string("+OK\r\nA\rB\nC\0D\r\n.\r\n", 17))}},
       Retrieve, {true, 0, "", true}, nullptr, kBodyMemory, kAllEntries},
      {"TOP that sends more than asked", kOk,
       {{"STAT", kStatTwo}, {"LIST", kListTwo},
        {"TOP", Say("+OK\r\nSubject: x\r\n\r\n" + Lines("body line\r\n", 100000) + ".\r\n")}},
       top, {true, 0, "", true}, nullptr, kBodyMemory, kAllEntries},
      {"trickling status line", kOk,
       {{"NOOP", Trickled("+OK a status line that takes far too long\r\n", 60)}}, noop,
       {false, kTimedOut, "", false}, nullptr, kReplyMemory, kAllEntries},
      {"endless status line", kOk, {{"NOOP", Say(std::string(200 * 1024, 'y'))}}, noop,
       {false, kTooLong, "", false}, nullptr, kReplyMemory, kAllEntries},
      {"NUL and high bytes in a status line", kOk,
       {{"NOOP", Say(std::string("+OK \0\xff\x80\r\n", 9))}}, noop, {true, 0, "", true}, nullptr,
       kReplyMemory, kAllEntries},
  };
  // A wrong reply to each command leaves the connection standing, the reply
  // as the newest history entry.
  struct Command {
    const char* verb;
    Pop3Run run;
  };
  const Command kCommands[] = {
      {"STAT", Stat},
      {"LIST", list},
      {"UIDL", uidl},
      {"RETR", Retrieve},
      {"TOP", top},
      {"DELE", [](email::Pop3Session& s, email::MailContent*, uint16_t) { return s.Delete(1); }},
      {"RSET", [](email::Pop3Session& s, email::MailContent*, uint16_t) { return s.Reset(); }},
      {"NOOP", noop},
  };
  // Eight rows, built alike.
  for (const Command& command : kCommands) {
    // STAT and LIST are answered properly to begin with, so that a command which needs their
    // figures first gets as far as being sent.
    std::map<std::string, Reply> replies = {{"STAT", kStatTwo}, {"LIST", kListTwo}};
    // Replaces one of the two proper answers or adds to them. For RETR, STAT and LIST still
    // succeed and RETR is refused; for STAT the refusal takes the place of "+OK 2 200".
    replies[command.verb] = Say("-ERR what\r\n");
    // The refusal is a complete reply, so the connection has to stay up, unlike in the rows whose
    // reply breaks off.
    cases.push_back({std::string("wrong reply to ") + command.verb, kOk, replies, command.run,
                     {false, kWrong, "", true}, "-ERR what", kReplyMemory, kAllEntries});
  }
  return cases;
}

TEST_F(HostileServerTest, Pop3ServersThatMisbehave) {
  for (const Pop3Case& c : Pop3Cases()) {
    SCOPED_TRACE(c.name);
    LogCapture log("hostile_pop3.log");
    CommandServer server(c.greeting, Pop3Handler(c.replies), kPatienceMs);
    email::Pop3Session session;
    session.SetTimeoutMs(kTimeoutMs);
    // Rows with a `run` test one command, so the login before it must succeed and is left out of
    // the measurement.
    if (c.run) {
      ASSERT_TRUE(Login(session, server.port()));
      // Without this the prefix check would see whatever the login had logged.
      log.Clear();
    }
    email::MailContent content;
    // A known text put in beforehand shows whether a failed retrieve touched the content.
    content.SetText(std::string("former text"));
    Measured got = Measure([&] {
      return c.run ? c.run(session, &content, server.port()) : Login(session, server.port());
    });
    ExpectOutcome(c.name, c.expected, got, log.Text(), session.connected() != 0,
                  session.socket().isOpen(), c.memoryBound);
    // A failed retrieve has to leave the old text whole, not emptied and not half replaced.
    if (!c.expected.result) {
      EXPECT_EQ(std::string(content.text()), "former text");
    }
    // A count that was refused must not remain in the session, where later calls could build on
    // it.
    if (c.name.rfind("STAT announcing", 0) == 0) {
      EXPECT_EQ(session.messageCount(), 0) << "a refused count is not taken";
    }
    if (c.newest != nullptr) {
      EXPECT_EQ(session.history().At(0), c.newest);
    }
    ExpectEntriesWithinTheirCap(session.history(), c.historyBound);
    // A connection dropped after a read that did not complete hears no QUIT.
    bool standing = session.connected() != 0;
    // `standing` was taken beforehand because Disconnect changes the state, and the check below
    // needs the old one.
    if (standing) session.Disconnect();
    std::vector<std::string> commands = server.commands();
    bool quit = !commands.empty() && commands.back() == "QUIT";
    // QUIT is due when the connection was standing, and also after a login that got as far as a
    // command. Refused at USER, the server has heard USER and QUIT. With a greeting that does not
    // come it has heard nothing, and none is expected. A dropped command row must end without
    // QUIT.
    EXPECT_EQ(quit, standing || (!c.run && !commands.empty()));
  }
}

// ---- Cancelled while a server keeps a session waiting ----

// What the object's destruction does to its sessions: Cancel from another
// thread while the session waits on the server.

std::atomic<bool> g_clientDone{false};  // the row's session has returned

// One way of being kept waiting, with the moment at which the wait is cut off. `run` gets both
// sessions but uses one of them.
struct CancelCase {
  const char* name;
  std::function<void(Peer&)> script;
  // The session's work, on the test's thread; `ready` says when to cancel.
  std::function<bool(email::SmtpSession*, email::Pop3Session*, uint16_t)> run;
  // Polled on the canceller's thread while `run` works on the same session. A nullptr means: once
  // the server has accepted a connection.
  std::function<bool(email::SmtpSession*, email::Pop3Session*)> ready;
  bool abortOnly = false;  // the abort routines' Abort instead of Cancel
};

// A name whose look-up takes longer than any row waits.
uint32_t SlowLookup(const char*, uint16_t, std::vector<platform::SocketAddress>*,
                    std::string* reason) {
  // The cancel comes about 200 ms into this sleep, so some 2800 ms of it are left when the connect
  // has to give up.
  platform::SleepMs(3000);
  *reason = "too slow";
  return platform::kWsaEinval;
}

// Starts a row's work once the server has a connection (or, for a row
// whose connect never reaches one, at once).
bool Started(const LoopbackServer& server) { return server.accepted() > 0; }

// The lambdas copy the port out of `hole` and keep no reference to it.
std::vector<CancelCase> CancelCases(const test_support::BlackHole& hole) {
  // Takes in what the client sends and answers nothing.
  auto silent = [](Peer& peer) { peer.Drain(); };
  // For rows whose connect does not get through to the loopback server: waiting for an accepted
  // connection would use up the whole patience.
  auto atOnce = [](email::SmtpSession*, email::Pop3Session*) { return true; };
  const uint16_t holePort = hole.port();
  // The content of a send the server has stopped reading: enough to fill
  // every socket buffer on the way.
  static const std::string kBig(16 << 20, 'z');
  return {
      {"SMTP connect waiting for the greeting", silent,
       [](email::SmtpSession* s, email::Pop3Session*, uint16_t port) {
         return s->Connect("127.0.0.1", email::kAuthNone, "", "", port, "");
       },
       nullptr},
      {"SMTP connect to an address that never answers", silent,
       [holePort](email::SmtpSession* s, email::Pop3Session*, uint16_t) {
         // Goes to the black hole's port in place of the server's, so the TCP connect itself is
         // what hangs.
         return s->Connect("127.0.0.1", email::kAuthNone, "", "", holePort, "");
       },
       atOnce},
      {"SMTP connect looking up a slow name", silent,
       [](email::SmtpSession* s, email::Pop3Session*, uint16_t port) {
         // The replacement is set on the class and not on one session, so it has to be taken back
         // before the row ends.
         email::ClientSocket::SetNameLookup(SlowLookup);
         bool ok = s->Connect("slow.test", email::kAuthNone, "", "", port, "");
         // Restores the usual look-up for the rows that follow, whatever the connect returned.
         email::ClientSocket::SetNameLookup(nullptr);
         return ok;
       },
       atOnce},
      {"SMTP TLS handshake the server never answers", silent,
       [](email::SmtpSession* s, email::Pop3Session*, uint16_t port) {
         // The scheme asks for TLS from the first byte, so the client waits for an answer to its
         // handshake and not for a greeting.
         return s->Connect("smtps://127.0.0.1", email::kAuthNone, "", "", port, "");
       },
       nullptr},
      {"POP3 connect to an address that never answers", silent,
       [holePort](email::SmtpSession*, email::Pop3Session* s, uint16_t) {
         return Login(*s, holePort);
       },
       atOnce},
      {"SMTP connect to an address that never answers, aborted", silent,
       [holePort](email::SmtpSession* s, email::Pop3Session*, uint16_t) {
         return s->Connect("127.0.0.1", email::kAuthNone, "", "", holePort, "");
       },
       atOnce, true},
      {"SMTP connect waiting for the greeting, aborted", silent,
       [](email::SmtpSession* s, email::Pop3Session*, uint16_t port) {
         return s->Connect("127.0.0.1", email::kAuthNone, "", "", port, "");
       },
       nullptr, true},
      {"POP3 TLS handshake the server never answers, aborted", silent,
       [](email::SmtpSession*, email::Pop3Session* s, uint16_t port) {
         return s->Connect("pop3s://127.0.0.1", "user", "secret", port);
       },
       nullptr, true},
      {"SMTP send that the server stopped reading inside DATA",
       IntoData([](Peer& peer) {
         // Reads nothing more until the client is done (or the patience is).
         const uint32_t start = platform::TickCount();
         while (!g_clientDone && platform::TickCount() - start < kPatienceMs) peer.Pause(5);
         // Takes in what was still under way, so that a QUIT sent after the cut-off would show in
         // the transcript.
         peer.Drain();
       }),
       [](email::SmtpSession* s, email::Pop3Session*, uint16_t port) {
         // Returns true because the row expects false: a connect that fails must not look like a
         // send that was cut off.
         if (!s->Connect("127.0.0.1", email::kAuthNone, "", "", port, "")) return true;
         std::vector<email::MailAddress> one = {email::MailAddress("", "you@example.test")};
         // kBig is static, so it still exists now that CancelCases has returned. `ready` waits for
         // the first bytes sent, which puts the cancel inside this call.
         return s->SendPreparedMessage(kBig.data(), kBig.size(), one, SmallMessage(), 1 << 20);
       },
       [](email::SmtpSession* s, email::Pop3Session*) { return s->bytesSent() > 0; }},
      {"POP3 connect waiting for the greeting", silent,
       [](email::SmtpSession*, email::Pop3Session* s, uint16_t port) { return Login(*s, port); },
       nullptr},
      {"POP3 RETR the server stopped sending",
       [](Peer& peer) {
         peer.Send("+OK\r\n");
         // The answers to USER, PASS, STAT and LIST, in the order in which login and Retrieve send
         // them.
         for (const char* reply : {"+OK\r\n", "+OK\r\n", "+OK 1 500\r\n", "+OK\r\n1 500\r\n.\r\n"}) {
           if (peer.ReadLine().empty()) return;
           peer.Send(reply);
         }
         peer.ReadLine();
         // A good status line and half a header without the closing dot, so the client goes on
         // waiting for the rest of the message.
         peer.Send("+OK\r\nSubject: half");
         peer.Drain();
       },
       [](email::SmtpSession*, email::Pop3Session* s, uint16_t port) {
         email::MailContent content;
         return Login(*s, port) && s->Retrieve(1, &content);
       },
       [](email::SmtpSession*, email::Pop3Session* s) { return s->bytesReceived() > 0; }},
  };
}

// The session is cut off within one wait step of the cancel (or, for a
// connect, of the abort routines), although its time-out is far longer
// (SMTP's default 60 s, POP3 5 s), and says no goodbye.
TEST_F(HostileServerTest, CancelEndsWhatAServerKeepsWaiting) {
  // Outlives the whole table, as its port has to stay unanswering for each row that uses it.
  test_support::BlackHole hole;
  ASSERT_TRUE(hole.ready()) << "no black-holed address can be made here";
  for (const CancelCase& c : CancelCases(hole)) {
    SCOPED_TRACE(c.name);
    LogCapture log("hostile_cancel.log");
    LoopbackServer server(c.script, 1, kPatienceMs);
    // Both sessions exist in each row and both are cancelled, so a cancel also meets a session
    // that has not connected.
    email::SmtpSession smtp;
    email::Pop3Session pop3;
    pop3.SetTimeoutMs(kPatienceMs);
    // Written by the canceller and read here after the join.
    std::atomic<uint32_t> cancelledAt{0};
    std::thread canceller([&] {
      const uint32_t start = platform::TickCount();
      // Polls the row's own condition, or the server's accepted count where the row has none.
      while (c.ready ? !c.ready(&smtp, &pop3) : !Started(server)) {
        // Cancels anyway when the moment does not come, so that the row ends with a failed check
        // and does not hang.
        if (platform::TickCount() - start > kPatienceMs) break;
        platform::SleepMs(5);
      }
      platform::SleepMs(200);  // well inside the wait (or the blocked send)
      // Taken before the cancel, so the time it needs itself is counted.
      cancelledAt = platform::TickCount();
      if (c.abortOnly) {
        smtp.Abort();
        pop3.Abort();
      } else {
        smtp.Cancel();
        pop3.Cancel();
      }
    });
    // Reset before `run` makes a connection, because the script of the DATA row watches this flag
    // once it has one.
    g_clientDone = false;
    bool result = c.run(&smtp, &pop3, server.port());
    // Taken before the join, so it marks the return of the session's call alone.
    const uint32_t end = platform::TickCount();
    // Lets the server that had stopped reading go on and finish.
    g_clientDone = true;
    // Joined before cancelledAt is read and before the sessions, which the thread uses, are
    // destroyed.
    canceller.join();
    EXPECT_FALSE(result);
    // Catches a run that returned too early as well: if `end` is 200 ms before the cancel, the
    // unsigned difference wraps to 4294967096 and fails the bound.
    EXPECT_LE(end - cancelledAt.load(), email::kWaitStepMs + kSlackMs);
    std::printf("%-58s %5u ms after the cancel\n", c.name,
                static_cast<unsigned>(end - cancelledAt.load()));
    EXPECT_EQ(smtp.connected(), 0);
    EXPECT_EQ(pop3.connected(), 0);
    EXPECT_FALSE(smtp.socket().isOpen());
    EXPECT_FALSE(pop3.socket().isOpen());
    if (server.accepted() == 0) continue;  // the connect never reached it
    server.Join();
    EXPECT_EQ(server.Transcript().find("QUIT"), std::string::npos);
  }
}

// The greeting belongs to the connect, which ends within the session's
// time-out: a greeting whose every byte comes well within the time-out,
// and which would be whole within its own deadline, fails the connect when
// it is not whole by the end of the time-out.
TEST_F(HostileServerTest, ConnectTimeOutCoversTheGreeting) {
  // The 21 bytes take about 210 ms at a gap of 10 and about 1400 ms at 70. The time-out is 1000
  // ms, so the first must succeed and the second fail, though a gap of 70 ms is far below the
  // time-out.
  const struct {
    bool smtp;
    uint32_t gapMs;  // between the greeting's bytes (21 of them)
    bool result;
  } cases[] = {
      {true, 10, true},
      {true, 70, false},
      {false, 10, true},
      {false, 70, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.smtp ? "SMTP" : "POP3") + " greeting, a byte every " +
                 std::to_string(c.gapMs) + " ms");
    LogCapture log("hostile_connect_timeout.log");
    // Copied into locals for the script, which captures them by value.
    const bool smtp = c.smtp;
    const uint32_t gap = c.gapMs;
    LoopbackServer server([smtp, gap](Peer& peer) {
      peer.Trickle(smtp ? "220 slow.test ESMTP\r\n" : "+OK slow.test ready\r\n", gap);
      for (;;) {
        std::string line = peer.ReadLine();
        if (line.empty()) return;
        // POP3 takes "+OK" for everything, its QUIT included. For SMTP, comparing the first four
        // characters tells QUIT from the commands that get a 250.
        peer.Send(!smtp ? "+OK\r\n" : line.compare(0, 4, "QUIT") == 0 ? "221 bye\r\n" : "250 ok\r\n");
      }
    });
    email::SmtpSession smtpSession;
    email::Pop3Session pop3Session;
    // Set before the connect, since it is the connect's time that is under test.
    smtpSession.SetTimeoutMs(1000);
    pop3Session.SetTimeoutMs(1000);
    bool ok = smtp ? smtpSession.Connect("127.0.0.1", email::kAuthNone, "", "", server.port(), "")
                   : Login(pop3Session, server.port());
    EXPECT_EQ(ok, c.result) << log.Text();
    if (!c.result) {
      EXPECT_EQ(platform::GetLastErrorCode(), platform::kWsaEtimedout);
    } else if (smtp) {
      // A goodbye that is answered shows that the session was left in step with the server after
      // the slow greeting.
      EXPECT_TRUE(smtpSession.Disconnect());
    } else {
      EXPECT_TRUE(pop3Session.Disconnect());
    }
    server.Join();
  }
}

// ---- IMAP ----

// Replies by command verb; each takes the command's tag.
using ImapReply = std::function<Reply(const std::string& tag)>;
using ImapRun = std::function<bool(email::ImapSession&, email::MailContent*)>;

struct ImapCase {
  std::string name;
  Reply greeting;
  // Keyed by the verb as ImapHandler forms it, so "UID FETCH" means the listing and "UID FETCH
  // BODY" the fetch of a text.
  std::map<std::string, ImapReply> replies;
  const char* server;  // the connect's server text, before the port
  ImapRun run;         // nullptr: the row is the login itself
  Expected expected;
  size_t memoryBound;
  // False where the session must give up before it sends the password, as when STARTTLS is
  // refused.
  bool loginSent;  // a LOGIN reached the server
};

// Builds the reply when the command arrives, since its tag is not known earlier. `before` holds
// untagged lines with their own CR LF, or nothing: with tag t1, Tagged("", "NO no such mailbox")
// gives "t1 NO no such mailbox".
ImapReply Tagged(const std::string& before, const std::string& status) {
  return [before, status](const std::string& tag) { return Say(before + tag + " " + status + "\r\n"); };
}

// An array and not a pointer, so that sizeof counts its bytes: 54 with the closing NUL, 53 of
// text.
const char kImapBody[] = "Subject: hello\r\n\r\nA body of a few bytes to fill it.\r\n";

// Answers as a small, correct server with two messages unless the row has a reply for the verb.
// Row replies come first, so they can replace each default.
test_support::Handler ImapHandler(const std::map<std::string, ImapReply>& replies) {
  return [replies](const std::string& command) {
    std::string tag = command.substr(0, command.find(' '));
    std::string rest = command.substr(command.find(' ') + 1);
    std::string verb = rest.substr(0, rest.find(' '));
    // Joins UID with the word after it: from "UID FETCH 11 ..." the second substr starts at 4 and
    // takes "FETCH".
    if (verb == "UID") verb += " " + rest.substr(4, rest.find(' ', 4) - 4);
    // A listing asks for the range 1:*, and a fetch without that range is taken as one for a
    // message's text, which rows can then answer separately.
    if (verb == "UID FETCH" && rest.find("1:*") == std::string::npos) verb = "UID FETCH BODY";
    auto it = replies.find(verb);
    if (it != replies.end()) return it->second(tag);
    // Offers no STARTTLS, which the row "STARTTLS not offered" relies on.
    if (verb == "CAPABILITY") return Say("* CAPABILITY IMAP4rev1\r\n" + tag + " OK done\r\n");
    if (verb == "SELECT") {
      return Say("* 2 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag + " OK [READ-WRITE] done\r\n");
    }
    if (verb == "UID FETCH") {
      const std::string size = std::to_string(sizeof kImapBody - 1);
      // Gives the first message UID 11, the same one that the default body reply names.
      return Say("* 1 FETCH (UID 11 RFC822.SIZE " + size + ")\r\n* 2 FETCH (UID 12 RFC822.SIZE " +
                 size + ")\r\n" + tag + " OK done\r\n");
    }
    if (verb == "UID FETCH BODY") {
      // The number in braces is the exact length of the literal, here 53. The client takes that
      // many bytes as text whatever they hold, and reads the closing bracket after them.
      return Say("* 1 FETCH (UID 11 BODY[] {" + std::to_string(sizeof kImapBody - 1) + "}\r\n" +
                 kImapBody + ")\r\n" + tag + " OK done\r\n");
    }
    if (verb == "LOGOUT") return Closing("* BYE bye\r\n" + tag + " OK done\r\n");
    return Say(tag + " OK done\r\n");
  };
}

std::vector<ImapCase> ImapCases() {
  const uint32_t kTimedOut = platform::kWsaEtimedout, kWrong = platform::kWsaEprotonosupport,
                 kTooLong = platform::kWsaEmsgsize, kClosed = platform::kWsaEconnreset,
                 kNoTls = platform::kWsaEopnotsupp;
  const Reply kOk = Say("* OK ready\r\n");
  // Room for a text announced as 100 bytes, which covers the 53 of kImapBody, plus one general
  // reply for the lines around it.
  const size_t kBodyMemory = kGrowthFactor * (email::BodyCapBytes(100) + email::kMaxReplyBytes);
  ImapRun retrieve = [](email::ImapSession& s, email::MailContent* m) { return s.Retrieve(1, m); };
  ImapRun stat = [](email::ImapSession& s, email::MailContent*) {
    int32_t count = 0, total = 0;
    return s.Stat(&count, &total);
  };
  // Well-formed untagged lines, 200 KB of them ahead of the tagged answer. It is their sum that
  // has to hit the cap, as no single line is long.
  const std::string flood = Lines("* OK a line the server keeps sending\r\n", 200 * 1024);
  return {
      {"greeting that never comes", Reply(), {}, "imap://127.0.0.1", nullptr,
       {false, kTimedOut, "", false}, kReplyMemory, false},
      {"greeting BYE", Say("* BYE busy\r\n"), {}, "imap://127.0.0.1", nullptr,
       {false, kWrong, "", false}, kReplyMemory, false},
      {"LOGIN refused", kOk, {{"LOGIN", Tagged("", "NO [AUTHENTICATIONFAILED] wrong")}},
       "imap://127.0.0.1", nullptr, {false, kWrong, "The IMAP server refused the login", false},
       kReplyMemory, true},
      {"LOGIN answered with another tag", kOk,
       {{"LOGIN", [](const std::string&) { return Say("zz9 OK fine\r\n"); }}}, "imap://127.0.0.1",
       nullptr, {false, kWrong, "The IMAP server answered with the tag of another command", false},
       kReplyMemory, true},
      {"a continuation nobody asked for", kOk,
       {{"LOGIN", [](const std::string&) { return Say("+ more?\r\n"); }}}, "imap://127.0.0.1",
       nullptr, {false, kWrong, "The IMAP server sent a response out of turn", false},
       kReplyMemory, true},
      {"untagged flood before CAPABILITY's answer", kOk,
       {{"CAPABILITY", [flood](const std::string& tag) { return Say(flood + tag + " OK\r\n"); }}},
       "imap://127.0.0.1", nullptr, {false, kTooLong, "", false}, kReplyMemory, false},
      {"SELECT refused", kOk, {{"SELECT", Tagged("", "NO no such mailbox")}}, "imap://127.0.0.1",
       nullptr, {false, kWrong, "The IMAP server did not open the mailbox", false}, kReplyMemory,
       true},
      {"STARTTLS not offered", kOk, {}, "imap+starttls://127.0.0.1", nullptr,
       {false, kNoTls, "The IMAP server 127.0.0.1 refused STARTTLS", false}, kReplyMemory, false},
      {"STARTTLS refused", Say("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n"),
       {{"STARTTLS", Tagged("", "BAD not now")}}, "imap+starttls://127.0.0.1", nullptr,
       {false, kNoTls, "The IMAP server 127.0.0.1 refused STARTTLS", false}, kReplyMemory, false},
      {"a listing trickled past its deadline", kOk,
       {{"UID FETCH",
         [](const std::string& tag) {
           // At 40 ms a byte the listing takes more than 1.5 seconds, with no gap near the 300 ms
           // time-out.
           return Trickled("* 1 FETCH (UID 1 RFC822.SIZE 10)\r\n" + tag + " OK\r\n", 40);
         }}},
       "imap://127.0.0.1", stat, {false, kTimedOut, "", false}, kReplyMemory, true},
      {"a literal far larger than the message", kOk,
       {{"UID FETCH BODY",
         [](const std::string&) { return Say("* 1 FETCH (UID 11 BODY[] {300000000}\r\n"); }}},
       "imap://127.0.0.1", retrieve,
       {false, kTooLong, "The IMAP server announced a literal larger than the message", false},
       kBodyMemory, true},
      {"a literal that never ends", kOk,
       {{"UID FETCH BODY",
         [](const std::string&) { return Closing("* 1 FETCH (UID 11 BODY[] {60}\r\nSubject:"); }}},
       "imap://127.0.0.1", retrieve, {false, kClosed, "", false}, kBodyMemory, true},
      {"a FETCH without the text", kOk,
       {{"UID FETCH BODY", Tagged("* 1 FETCH (UID 11 FLAGS ())\r\n", "OK done")}},
       "imap://127.0.0.1", retrieve, {false, kWrong, "The IMAP server sent no text", true},
       kBodyMemory, true},
      {"nesting without end", kOk,
       {{"UID FETCH BODY",
         [](const std::string& tag) {
           // A complete reply with a tagged OK, so the connection stays up. What it tests is that
           // 30000 opened brackets are got through and end as a missing text.
           return Say("* 1 FETCH (UID 11 X " + std::string(30000, '(') + ")\r\n" + tag + " OK\r\n");
         }}},
       "imap://127.0.0.1", retrieve, {false, kWrong, "The IMAP server sent no text", true},
       kBodyMemory, true},
      {"a well-behaved server", kOk, {}, "imap://127.0.0.1", retrieve, {true, 0, "", true},
       kBodyMemory, true},
  };
}

TEST_F(HostileServerTest, ImapServersThatMisbehave) {
  for (const ImapCase& c : ImapCases()) {
    SCOPED_TRACE(c.name);
    LogCapture log("hostile_imap.log");
    CommandServer server(c.greeting, ImapHandler(c.replies), kPatienceMs);
    email::ImapSession session;
    session.SetTimeoutMs(kTimeoutMs);
    // The port goes into the server text, and the separate port argument of Connect is 0.
    const std::string text = std::string(c.server) + ":" + std::to_string(server.port());
    if (c.run) {
      ASSERT_TRUE(session.Connect(text, "user", "secret", 0));
      // Drops what the login logged, so that the prefix check sees the measured call alone.
      log.Clear();
    }
    email::MailContent content;
    content.SetText(std::string("former text"));
    Measured got = Measure([&] {
      return c.run ? c.run(session, &content) : session.Connect(text, "user", "secret", 0);
    });
    ExpectOutcome(c.name, c.expected, got, log.Text(), session.connected() != 0,
                  session.socket().isOpen(), c.memoryBound);
    if (!c.expected.result) {
      EXPECT_EQ(std::string(content.text()), "former text");
    } else {
      // sizeof less 3 gives 51 bytes: without the NUL and without the last CR LF, which the
      // content does not keep. A further row that succeeds without retrieving would need a check
      // of its own here.
      EXPECT_EQ(std::string(content.text()), std::string(kImapBody, sizeof kImapBody - 3));
    }
    ExpectEntriesWithinTheirCap(session.history(), 10 * kLongestEntry);
    if (session.connected() != 0) session.Disconnect();
    bool login = false;
    for (const std::string& command : server.commands()) {
      // The spaces on both sides keep the match to the command word, so LOGOUT does not count as a
      // login.
      login = login || command.find(" LOGIN ") != std::string::npos;
    }
    EXPECT_EQ(login, c.loginSent);
  }
}

}  // namespace
