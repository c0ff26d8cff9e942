// The one reply reader (CollectReply) under the SMTP session's rule, through
// SmtpSession::ReadResponse against a scripted server: reply shapes, packet
// splits, the waits with their time-outs, trickles and closes.
#include <string>
#include <vector>

#include "tests/smtp/session_test_util.h"

namespace smtp_test {
namespace {

using email::SmtpSession;

class ReplyReaderTest : public SessionTest {};

struct ReplyCase {
  const char* name;
  std::vector<std::string> packets;  // sent 50 ms apart
  int expected;
  bool result;
  int code;                          // lastResponseCode afterwards
  // Entry i is compared with history slot i, and slots beyond the list are not looked at. A row
  // that lists "250 scripted.test" second thereby shows that its reply took one slot, even when it
  // came in several lines.
  std::vector<std::string> history;  // newest first
  std::string log;                   // what the read writes to the debug log
};

TEST_F(ReplyReaderTest, ReplyShapes) {
  // Ten lines of 24 bytes and twenty of 25 make 740 bytes. Each has a hyphen after the code, so
  // the reply stays open until "250 end" arrives in the next packet, and the history must then
  // hold both packets joined.
  std::string longReply;
  for (int i = 0; i < 30; ++i) longReply += "250-EXTENSION-NUMBER-" + std::to_string(i) + "\r\n";
  const ReplyCase kCases[] = {
      {"one line", {"250 ok\r\n"}, 250, true, 250, {"250 ok"}, ""},
      {"multi-line, first line matches",
       {"250-a\r\n250-b\r\n250 c\r\n"},
       250,
       true,
       250,
       {"250-a\r\n250-b\r\n250 c"},
       ""},
      {"multi-line split into packets",
       {"250-a\r\n", "250-b\r\n", "250 c\r\n"},
       250,
       true,
       250,
       {"250-a\r\n250-b\r\n250 c"},
       ""},
      {"line split mid-way", {"25", "0 o", "k\r\n"}, 250, true, 250, {"250 ok"}, ""},
      // One entry per reply: from the deciding line on; the HELO reply
      // before it.
      {"code only on the final line",
       {"220-x\r\n", "250 y\r\n"},
       250,
       true,
       250,
       {"250 y", "250 scripted.test"},
       ""},
      {"no line with the code",
       {"220-x\r\n220 y\r\n"},
       250,
       false,
       220,
       {"220 y", "250 scripted.test"},
       ""},
      {"digits alone end the reply", {"250\r\n"}, 250, true, 250, {"250"}, ""},
      {"a line without a code fails with code 0",
       {"hello there\r\n"},
       250,
       false,
       0,
       {"hello there"},
       "The SMTP server's reply has no reply code: hello there\n"},
      {"a code after lines without one still counts",
       {"hello\r\n250 ok\r\n"},
       250,
       true,
       250,
       {"250 ok", "250 scripted.test"},
       ""},
      {"blanks before the code are no code",
       {" 250 ok\r\n"},
       250,
       false,
       0,
       {" 250 ok"},
       "The SMTP server's reply has no reply code:  250 ok\n"},
      {"longer than the first buffer",
       {longReply, "250 end\r\n"},
       250,
       true,
       250,
       {longReply + "250 end"},
       ""},
  };
  for (const ReplyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&c](Peer& peer) {
      GreetHelo(peer);
      peer.ReadLine();  // the test's cue
      for (const std::string& packet : c.packets) {
        peer.Send(packet);
        peer.Pause(50);
      }
      peer.ReadLine();
      peer.Send("221 bye\r\n");
    });
    SmtpSession session;
    ASSERT_TRUE(ConnectHelo(session, server.port()));
    session.socket().Send("NOOP\r\n", 6);
    // c refers into kCases, so the pointer difference is the row's index and gives each row its
    // own log file. The capture starts after the connect, which keeps the greeting and HELO out of
    // the compared text.
    LogCapture log(std::string("smtp_session_shape_") + std::to_string(&c - kCases) + ".log");
    // Clears any code left by the connect, so that the error check of a failing row can be met by
    // this read alone.
    platform::SetLastErrorCode(0);
    EXPECT_EQ(session.ReadResponse(c.expected), c.result);
    const uint32_t error = LastError();  // before the log file is read
    EXPECT_EQ(log.Text(), c.log);
    EXPECT_EQ(session.lastResponseCode(), c.code);
    if (!c.result) {
      EXPECT_EQ(error, static_cast<uint32_t>(platform::kWsaEprotonosupport));
    }
    for (size_t i = 0; i < c.history.size(); ++i) {
      EXPECT_EQ(session.history().At(int(i)), c.history[i]);
    }
    EXPECT_TRUE(session.Disconnect());
  }
  EXPECT_EQ(LogText(), "");
}

// The two delays choose how the server sends the reply. With both 0 it goes out at once, with a
// trickle gap it goes byte by byte after the delay, and with a delay alone it goes whole after the
// delay.
struct WaitCase {
  const char* name;
  uint32_t timeoutMs;
  uint32_t delayBeforeReplyMs;  // 0: the reply is waiting before the read starts
  std::string partial;          // sent at once, before the delay
  std::string reply;            // "" sends nothing more
  // The trickling row sends 20 bytes 40 ms apart, about 800 ms in all against a time-out of 250
  // ms, and must succeed. The time-out therefore limits the silence between bytes, not the length
  // of the whole reply.
  uint32_t trickleGapMs;        // > 0 sends the reply a byte at a time
  bool result;
  std::string newest;  // history slot 0 afterwards
};

TEST_F(ReplyReaderTest, TimeOutsAndTrickles) {
  const WaitCase kCases[] = {
      {"time-out 0, reply already waiting", 0, 0, "", "250 waiting\r\n", 0, true, "250 waiting"},
      {"time-out 0, reply comes later", 0, 150, "", "250 late\r\n", 0, false, ""},
      {"silence past the time-out", 300, 1500, "", "", 0, false, ""},
      {"partial reply then silence", 300, 1500, "250-partial\r\n", "", 0, false, "250-partial\r\n"},
      {"slow but within the time-out", 600, 200, "", "250 slow\r\n", 0, true, "250 slow"},
      {"trickle outlasting the time-out", 250, 0, "", "250 trickled along\r\n", 40, true,
       "250 trickled along"},
  };
  for (const WaitCase& c : kCases) {
    SCOPED_TRACE(c.name);
    LogCapture log(std::string("smtp_session_wait_") + std::to_string(&c - kCases) + ".log");
    LoopbackServer server([&c](Peer& peer) {
      GreetHelo(peer);
      peer.ReadLine();  // the cue
      peer.Send(c.partial);
      if (c.delayBeforeReplyMs == 0 && c.trickleGapMs == 0) peer.Send(c.reply);
      // In the silent rows these 1500 ms keep the connection open well past the 300 ms time-out;
      // otherwise the close below would end the read first and the error would not be a time-out.
      peer.Pause(c.delayBeforeReplyMs);
      if (c.trickleGapMs > 0) {
        peer.Trickle(c.reply, c.trickleGapMs);
      } else if (c.delayBeforeReplyMs > 0) {
        peer.Send(c.reply);
      }
      peer.Close();
    });
    SmtpSession session;
    ASSERT_TRUE(ConnectHelo(session, server.port()));
    session.socket().Send("NOOP\r\n", 6);
    if (c.delayBeforeReplyMs == 0 && c.trickleGapMs == 0) {
      // The row is about a reply already waiting when the read starts.
      bool waiting = false;
      // A time-out of 0 leaves no time for the server to answer the cue, so the wait is done here,
      // with a bound of 10 seconds.
      ASSERT_TRUE(session.socket().WaitReadable(10000, &waiting));
      ASSERT_TRUE(waiting);
    }
    session.SetTimeoutMs(c.timeoutMs);
    bool result = session.ReadResponse(250);
    uint32_t error = LastError();
    EXPECT_EQ(result, c.result);
    // A read that timed out also takes a slot: with nothing received slot 0 is empty, not the HELO
    // reply. Partial text is kept with its line end, while a complete reply loses its last one.
    EXPECT_EQ(session.history().At(0), c.newest);
    if (c.result) {
      EXPECT_EQ(log.Text(), "");
    } else {
      EXPECT_EQ(error, static_cast<uint32_t>(platform::kWsaEtimedout));
      EXPECT_EQ(log.Text(), "Timed Out waiting for response from SMTP server\n");
    }
    session.Drop();
    server.Join();
  }
}

// The close comes after one whole continuation line and part of a second. Both stay in the history
// exactly as received, and unlike a time-out the failure writes nothing to the log.
TEST_F(ReplyReaderTest, CloseInMidReplyFailsWithoutALogLine) {
  LoopbackServer server([](Peer& peer) {
    GreetHelo(peer);
    peer.ReadLine();
    peer.Send("250-first line\r\n250-sec");
    peer.Close();
  });
  SmtpSession session;
  ASSERT_TRUE(ConnectHelo(session, server.port()));
  session.socket().Send("NOOP\r\n", 6);
  EXPECT_FALSE(session.ReadResponse(250));
  EXPECT_EQ(session.history().At(0), "250-first line\r\n250-sec");
  EXPECT_EQ(LogText(), "");
  server.Join();
  session.Drop();
}

TEST_F(ReplyReaderTest, NotConnectedReadsNothing) {
  SmtpSession session;
  EXPECT_FALSE(session.ReadResponse(250));
  EXPECT_EQ(session.history().At(0), "");
  // 10 with no reply ever read, so Size() gives the number of slots and not of replies.
  EXPECT_EQ(session.history().Size(), 10);
  EXPECT_EQ(LogText(), "");
}

}  // namespace
}  // namespace smtp_test
