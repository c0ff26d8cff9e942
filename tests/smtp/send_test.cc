// SmtpSession::SendMessage and SendPreparedMessage against scripted servers:
// the envelope, reply codes, dot transparency on the wire, chunked progress
// and abort.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "email/smtp/smtp_message.h"
#include "email/smtp/wire_stuffer.h"
#include "tests/smtp/session_test_util.h"

namespace smtp_test {
namespace {

using email::MailAddress;
using email::SmtpMessage;
using email::SmtpSession;

// With the clock held at one instant, a rendering from SaveToMemory and a later one made by
// SendMessage can be compared byte for byte.
platform::LocalTime FixedTime() { return {2026, 12, 22, 2, 16, 5, 9, -60}; }

// A script that greets, accepts the envelope with `replies` (MAIL, each
// RCPT, DATA, in order), takes the DATA content and answers it with
// `endReply`, then QUIT.
struct TransactionScript {
  // One reply answers one line read from the client, so the list must be as long as the envelope
  // the test provokes: a message with four recipients needs six entries, for MAIL, four RCPTs and
  // DATA.
  std::vector<std::string> replies;
  // Used just after a reply that starts with 354; a script that refuses the envelope can leave it
  // empty.
  std::string endReply = "250 2.0.0 queued\r\n";

  // LoopbackServer takes the script as a callable and runs it against the connected client, so the
  // object carries no state between connections and the method can be const.
  void operator()(Peer& peer) const {
    GreetHelo(peer);
    for (const std::string& reply : replies) {
      // An empty read means no further command came, so the script ends here and doesn't send the
      // remaining replies to a client that has stopped talking.
      if (peer.ReadLine().empty()) return;
      peer.Send(reply);
      // The code alone decides, not the text behind it: after a 354 the client sends content and
      // no command, so the script has to read up to the end marker before it answers again.
      if (reply.compare(0, 3, "354") == 0) {
        peer.ReadData();
        peer.Send(endReply);
      }
    }
    // After a refused command the loop is over as well, so this read meets either the client's
    // QUIT or the end of a dropped connection; the second gets no answer.
    if (peer.ReadLine() == "QUIT\r\n") peer.Send("221 bye\r\n");
  }
};

// The DATA content of a transcript, end marker included.
std::string DataContent(const std::string& transcript) {
  size_t start = transcript.find("DATA\r\n");
  // Searching from the end keeps a "QUIT" line inside the content from cutting it short. Without a
  // QUIT, as after a dropped connection, the content runs to the end of the transcript.
  size_t end = transcript.rfind("QUIT\r\n");
  if (start == std::string::npos) return std::string();
  // Six is the length of "DATA\r\n". A transcript of "HELO x\r\nDATA\r\nhi\r\n.\r\nQUIT\r\n" gives
  // "hi\r\n.\r\n".
  start += 6;
  return transcript.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Undoes dot transparency as a server does (RFC 5321 4.5.2) and strips the
// end marker: the content the server stores.
std::string ServerView(const std::string& wire) {
  // Works line by line: the wire "..a\r\n.\r\n" yields the line "..a", stored as ".a\r\n", and
  // then the lone dot that ends the loop.
  std::string out;
  size_t at = 0;
  while (at < wire.size()) {
    size_t end = wire.find("\r\n", at);
    std::string line = wire.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // This test has to come before the dot is removed; otherwise the end marker would turn into an
    // empty line of content and the loop would run on.
    if (line == ".") break;
    if (!line.empty() && line[0] == '.') line.erase(0, 1);
    // A line end is added even where the content had none, which is why the comparison further
    // down expects the rendering plus one CR LF.
    out += line + "\r\n";
    at = end == std::string::npos ? wire.size() : end + 2;
  }
  return out;
}

// Four recipients spread over To, Cc and Bcc, so a scripted server has to answer six commands:
// MAIL, four RCPTs and DATA. The scripts that count to six rely on this number.
SmtpMessage PlainMessage(const std::string& text) {
  SmtpMessage m;
  m.SetClock(&FixedTime);
  m.SetFrom("sender@example.test");
  m.AddRecipients("to1@example.test, to2@example.test", email::kRecipientTo);
  m.AddRecipients("cc@example.test", email::kRecipientCc);
  m.AddRecipients("bcc@example.test", email::kRecipientBcc);
  m.SetSubject("Plain");
  m.AddText(text);
  return m;
}

class SendTest : public SessionTest {};

// Both sends have to fail on their own check of the connection, quietly: the log stays empty,
// unlike after a refused command.
TEST_F(SendTest, NothingIsSentWhileDisconnected) {
  SmtpSession session;
  SmtpMessage m = PlainMessage("hello");
  EXPECT_FALSE(session.SendMessage(m));
  EXPECT_FALSE(session.SendPreparedMessage("x", 1, m.AllRecipients(), m, 4096));
  EXPECT_EQ(LogText(), "");
}

// One scripted conversation and what the client must make of it. The replies stop at the first
// refusal, because the client is expected to send no further envelope command after it.
struct EnvelopeCase {
  const char* name;
  std::vector<std::string> replies;
  std::string endReply;
  bool result;
  std::string log;
  // Compared as a whole, so a command too many fails the case just as a missing one does.
  std::string sentCommands;  // the envelope lines the client sent
};

TEST_F(SendTest, EnvelopeAndEndReplies) {
  const std::string mail = "MAIL FROM:<sender@example.test>\r\n";
  const std::string rcpts =
      "RCPT TO:<to1@example.test>\r\nRCPT TO:<to2@example.test>\r\n"
      "RCPT TO:<cc@example.test>\r\nRCPT TO:<bcc@example.test>\r\n";
  const std::string ok = "250 ok\r\n";
  // RCPT counts as accepted with 250 or 251 but not with 252, though all three start with 2; a
  // check of the first digit alone would pass the 252 case wrongly. Each refusal names the command
  // it answered in the log.
  const EnvelopeCase kCases[] = {
      {"accepted",
       {ok, ok, ok, ok, ok, "354 go\r\n"},
       "250 queued\r\n",
       true,
       "",
       mail + rcpts + "DATA\r\n"},
      {"251 accepts a recipient",
       {ok, "251 forwarding\r\n", ok, "251 will forward\r\n", ok, "354 go\r\n"},
       "250 queued\r\n",
       true,
       "",
       mail + rcpts + "DATA\r\n"},
      {"MAIL refused", {"550 no\r\n"}, "", false, "An unexpected MAIL response was received\n", mail},
      {"second RCPT refused",
       {ok, ok, "550 unknown user\r\n"},
       "",
       false,
       "An unexpected RCPT response was received\n",
       mail + "RCPT TO:<to1@example.test>\r\nRCPT TO:<to2@example.test>\r\n"},
      {"RCPT 252 is no acceptance",
       {ok, "252 cannot verify\r\n"},
       "",
       false,
       "An unexpected RCPT response was received\n",
       mail + "RCPT TO:<to1@example.test>\r\n"},
      {"DATA refused",
       {ok, ok, ok, ok, ok, "451 later\r\n"},
       "",
       false,
       "An unexpected DATA response was received\n",
       mail + rcpts + "DATA\r\n"},
      {"end of message refused",
       {ok, ok, ok, ok, ok, "354 go\r\n"},
       "554 rejected\r\n",
       false,
       "An unexpected end of message response was received\n",
       mail + rcpts + "DATA\r\n"},
  };
  SmtpMessage m = PlainMessage("hello\r\n");
  // The same table runs through both ways of sending, since they must agree on the envelope, the
  // log lines and the error code.
  for (int prepared = 0; prepared < 2; ++prepared) {
    for (const EnvelopeCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (prepared ? " (prepared)" : " (foreground)"));
      LogCapture log("smtp_session_envelope.log");
      TransactionScript script{c.replies, c.endReply};
      LoopbackServer server(script);
      SmtpSession session;
      session.SetTimeoutMs(2000);
      ASSERT_TRUE(ConnectHelo(session, server.port()));
      bool result;
      if (prepared) {
        std::string data;
        ASSERT_TRUE(m.SaveToMemory(&data));
        // The prepared send takes its content from the buffer and its recipients from the list;
        // the message itself still supplies the sender for MAIL.
        result = session.SendPreparedMessage(data.data(), data.size(), m.AllRecipients(), m, 4096);
      } else {
        result = session.SendMessage(m);
      }
      // Read straight after the send, before the checks and the calls below can change the
      // thread's last error.
      uint32_t error = LastError();
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(log.Text(), c.log);
      if (!result) {
        EXPECT_EQ(error, static_cast<uint32_t>(platform::kErrInvalidArgument));
      }
      EXPECT_EQ(session.connected(), 1) << "a failed send leaves the connection open";
      session.Drop();  // the server may be inside DATA: no QUIT
      // The transcript is filled on the server's thread, so it may be read only after the join.
      server.Join();
      const std::string& sent = server.Transcript();
      // The first CR LF ends the HELO line, and the envelope starts two characters further on.
      size_t helo = sent.find("\r\n") + 2;
      size_t dataEnd = sent.find("DATA\r\n");
      // Cuts right behind "DATA\r\n" to leave the content out. If DATA was not reached, the rest
      // of the transcript is the envelope, and it holds no QUIT because the session was dropped.
      std::string commands =
          dataEnd == std::string::npos ? sent.substr(helo) : sent.substr(helo, dataEnd + 6 - helo);
      EXPECT_EQ(commands, c.sentCommands);
    }
  }
}

// Content as rendered -> content on the wire, then the end marker: ".\r\n"
// when the content already ends in CR LF (or is empty), else "\r\n.\r\n".
struct StuffingCase {
  std::string content;
  std::string wire;
  std::string marker;
};

TEST_F(SendTest, DotTransparencyOnTheWireInEveryChunkSize) {
  const std::string crlfDot = "\r\n.\r\n";
  // The bare LF case shows two different rules: a dot after a lone LF is doubled, yet a final lone
  // LF doesn't count as a line end, so the marker brings its own CR LF.
  const StuffingCase kCases[] = {
      {".first line\r\n", "..first line\r\n", ".\r\n"},
      {"a\r\n.b\r\n..c\r\n", "a\r\n..b\r\n...c\r\n", ".\r\n"},
      {"a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n", ".\r\n"},
      {"ends in a dot\r\n.", "ends in a dot\r\n..", crlfDot},
      {"no line end", "no line end", crlfDot},
      {"bare\n.lf\n", "bare\n..lf\n", crlfDot},
      {"", "", ".\r\n"},
      {"x.y\r\n. z\r\n", "x.y\r\n.. z\r\n", ".\r\n"},
  };
  SmtpMessage m = PlainMessage("unused");
  for (const StuffingCase& c : kCases) {
    // Tiny chunks split CR, LF and the dot over separate writes. With chunks of 3, "a\r\n.b\r\n"
    // breaks right before the dot, so the doubling must remember the line start from the chunk
    // before.
    for (size_t chunk : {1u, 2u, 3u, 4096u}) {
      SCOPED_TRACE("content \"" + c.content + "\" chunk " + std::to_string(chunk));
      TransactionScript script{
          {"250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n"}};
      LoopbackServer server(script);
      SmtpSession session;
      ASSERT_TRUE(ConnectHelo(session, server.port()));
      session.Abort();  // overwritten when the send starts
      EXPECT_TRUE(session.SendPreparedMessage(c.content.data(), c.content.size(), m.AllRecipients(),
                                              m, chunk));
      // The total counts the doubled dots but not the end marker: ".first line\r\n" has 13 bytes
      // and gives 14, and empty content gives 0.
      EXPECT_EQ(session.bytesTotal(), static_cast<int32_t>(c.wire.size()));
      EXPECT_EQ(session.bytesSent(), static_cast<int32_t>(c.wire.size()));
      EXPECT_TRUE(session.Disconnect());
      server.Join();
      EXPECT_EQ(DataContent(server.Transcript()), c.wire + c.marker);
    }
  }
}

// A message with every kind of part; both sends must put the same bytes on
// the wire, and a server undoing the stuffing must get the rendering back.
// The foreground send encodes a large attachment piece by piece while it
// sends: one attachment is larger than two of its read blocks (about 1 MB
// each), so the pieces must join exactly as the whole rendering does.
TEST_F(SendTest, ForegroundAndPreparedSendsPutTheSameBytesOnTheWire) {
  const std::string attachmentPath = "smtp_session_attachment.bin";
  for (int bytes : {5000, 2000000}) {
    SCOPED_TRACE(bytes);
    {
      std::FILE* f = std::fopen(attachmentPath.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      // The factor 37 is odd, so the low byte runs through 256 values before it repeats, and i /
      // 4096 shifts the pattern by one in each block of 4096. A lost, doubled or swapped block
      // therefore changes the bytes.
      for (int i = 0; i < bytes; ++i) std::fputc((i * 37 + i / 4096) & 0xFF, f);
      std::fclose(f);
    }
    SmtpMessage m;
    m.SetClock(&FixedTime);
    m.SetMime(1);
    m.SetFrom("sender@example.test");
    m.AddRecipients("Ann <ann@example.test>", email::kRecipientTo);
    m.AddRecipients("bcc@example.test", email::kRecipientBcc);
    m.SetSubject("Parts");
    m.AddText(".starts with a dot\r\nmiddle\r\n.\r\n..two dots\r\n");
    m.AddHtml(".<p>html</p>\r\n", "");
    ASSERT_EQ(m.AddAttachments(attachmentPath), 1);
    // The message is rendered more than once here, and the renderings can match only if the parts
    // are separated by the same boundary.
    m.mutable_root()->set_boundary("fixed-boundary");
    std::string rendered;
    ASSERT_TRUE(m.SaveToMemory(&rendered));

    std::string wires[2];
    for (int prepared = 0; prepared < 2; ++prepared) {
      // Two recipients here, the Bcc one included: MAIL, two RCPTs and DATA.
      TransactionScript script{{"250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n"}};
      LoopbackServer server(script);
      SmtpSession session;
      ASSERT_TRUE(ConnectHelo(session, server.port()));
      if (prepared) {
        EXPECT_TRUE(session.SendPreparedMessage(rendered.data(), rendered.size(),
                                                m.AllRecipients(), m, 4096));
        EXPECT_EQ(session.bytesSent(), session.bytesTotal());
        EXPECT_EQ(session.bytesTotal(), static_cast<int32_t>(email::WireStuffer::StuffedLength(
                                          rendered.data(), rendered.size(), true)));
      } else {
        EXPECT_TRUE(session.SendMessage(m));
      }
      EXPECT_TRUE(session.Disconnect());
      server.Join();
      wires[prepared] = server.Transcript();
    }
    // Compared inside EXPECT_TRUE so that a failure prints the short text and not two transcripts
    // of megabytes.
    EXPECT_TRUE(wires[0] == wires[1]) << "the foreground and prepared wires differ";
    const std::string wire = DataContent(wires[0]);
    EXPECT_TRUE(ServerView(wire) == rendered + "\r\n")
        << "multipart content ends without a line end";
    // The text line "..two dots" starts with a dot and gains one on the wire. This guards against
    // a comparison that holds merely because neither send doubled anything.
    EXPECT_NE(wire.find("\r\n...two dots\r\n"), std::string::npos);
    EXPECT_EQ(LogText(), "");
  }
  std::remove(attachmentPath.c_str());
}

TEST_F(SendTest, AbortStopsAPreparedSendBeforeTheNextChunk) {
  // Far more than the socket buffers are expected to take while the server isn't reading, so the
  // send gets stuck partway. The data has no dots, so the wire length equals the data length.
  const std::string data(24 * 1024 * 1024, 'a');
  std::atomic<bool> serverMayRead{false};
  std::atomic<size_t> received{0};
  // Answers MAIL and the single RCPT, lets DATA begin and then leaves the content unread until the
  // abort has been requested.
  LoopbackServer server([&](Peer& peer) {
    GreetHelo(peer);
    for (int i = 0; i < 2; ++i) {
      peer.ReadLine();
      peer.Send("250 ok\r\n");
    }
    peer.ReadLine();
    peer.Send("354 go\r\n");
    while (!serverMayRead) platform::SleepMs(5);
    peer.Drain();
    received = peer.transcript().size();
  });
  SmtpMessage m = PlainMessage("unused");
  SmtpSession session;
  ASSERT_TRUE(ConnectHelo(session, server.port()));
  // Waits for the first bytes because a send that starts overwrites an earlier abort. Abort comes
  // before the server may read: in the other order the stuck send could go on for many chunks
  // before it saw the request.
  std::thread aborter([&] {
    while (session.bytesSent() == 0) platform::SleepMs(1);
    session.Abort();
    serverMayRead = true;
  });
  std::vector<MailAddress> one = {MailAddress("", "to@example.test")};
  EXPECT_FALSE(session.SendPreparedMessage(data.data(), data.size(), one, m, 4096));
  aborter.join();
  EXPECT_GT(session.bytesSent(), 0);
  EXPECT_LT(session.bytesSent(), session.bytesTotal());
  EXPECT_EQ(session.bytesTotal(), static_cast<int32_t>(data.size()));
  // The abort takes effect between chunks, so the count stops at a multiple of the chunk size.
  EXPECT_EQ(session.bytesSent() % 4096, 0);
  EXPECT_EQ(LogText(), "") << "an abort writes nothing";
  session.Drop();
  server.Join();
  // The transcript also holds the envelope commands and is still shorter than the data.
  EXPECT_LT(received.load(), data.size());
}

TEST_F(SendTest, AnAddressHoldingALineBreakIsNeverSent) {
  TransactionScript script{{"250 ok\r\n"}};
  LoopbackServer server(script);
  SmtpSession session;
  ASSERT_TRUE(ConnectHelo(session, server.port()));
  SmtpMessage m = PlainMessage("unused");
  // Put between "RCPT TO:<" and ">", this text would form two complete command lines and name a
  // second recipient.
  std::vector<MailAddress> evil = {MailAddress("", "a@example.test>\r\nRCPT TO:<b@example.test")};
  EXPECT_FALSE(session.SendPreparedMessage("x\r\n", 3, evil, m, 4096));
  EXPECT_EQ(LastError(), static_cast<uint32_t>(platform::kErrAccess));
  EXPECT_EQ(LogText(), "Failed in call to send RCPT command, GetLastError returns: 13\n");
  // MAIL was accepted before the refusal, and the session can still hold a conversation: QUIT gets
  // its 221.
  EXPECT_TRUE(session.Disconnect());
  server.Join();
  EXPECT_EQ(server.Transcript().find("RCPT"), std::string::npos);
}

// The envelope carries the address alone, whatever form the sender and the
// recipient texts take; a group's members each get their RCPT, and the
// header keeps the forms as written.
TEST_F(SendTest, EnvelopeTakesTheAddressFromEveryForm) {
  struct Case {
    const char* from;
    const char* to;
    std::string commands;
    std::string toLine;
  };
  const Case kCases[] = {
      {"Joerg Mueller <me@example.com>", "ann@example.org",
       "MAIL FROM:<me@example.com>\r\nRCPT TO:<ann@example.org>\r\n",
       "To: ann@example.org\r\n"},
      {"\"Mueller, Joerg\" <me@example.com>",
       "\"Smith, John\" <john@example.org>, bob@example.org (Bob)",
       "MAIL FROM:<me@example.com>\r\nRCPT TO:<john@example.org>\r\n"
       "RCPT TO:<bob@example.org>\r\n",
       "To: \"Smith, John\" <john@example.org>,Bob <bob@example.org>\r\n"},
      {"me@example.com (Joerg)", "Team: a@x.example, B <b@y.example>;; c@z.example",
       "MAIL FROM:<me@example.com>\r\nRCPT TO:<a@x.example>\r\nRCPT TO:<b@y.example>\r\n"
       "RCPT TO:<c@z.example>\r\n",
       "To: Team: a@x.example,B <b@y.example>;,c@z.example\r\n"},
  };
  for (int prepared = 0; prepared < 2; ++prepared) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.to) + (prepared ? " (prepared)" : " (foreground)"));
      SmtpMessage m;
      m.SetClock(&FixedTime);
      m.SetFrom(c.from);
      m.AddRecipients(c.to, email::kRecipientTo);
      m.AddText("hello\r\n");
      // One 250 for each recipient and one for MAIL. The group row has three recipients and so
      // four of them before the 354.
      std::vector<std::string> replies(m.AllRecipients().size() + 1, "250 ok\r\n");
      replies.push_back("354 go\r\n");
      TransactionScript script{replies};
      LoopbackServer server(script);
      SmtpSession session;
      ASSERT_TRUE(ConnectHelo(session, server.port()));
      std::string data;
      ASSERT_TRUE(m.SaveToMemory(&data));
      EXPECT_TRUE(prepared ? session.SendPreparedMessage(data.data(), data.size(),
                                                         m.AllRecipients(), m, 4096)
                           : session.SendMessage(m));
      EXPECT_TRUE(session.Disconnect());
      server.Join();
      const std::string& sent = server.Transcript();
      size_t helo = sent.find("\r\n") + 2;
      EXPECT_EQ(sent.substr(helo, sent.find("DATA\r\n") - helo), c.commands);
      // The leading CR LF ties the match to the start of a header line, and toLine ends in CR LF
      // itself, so the header must match in full.
      EXPECT_NE(DataContent(sent).find("\r\n" + c.toLine), std::string::npos) << DataContent(sent);
    }
  }
}

}  // namespace
}  // namespace smtp_test

namespace smtp_test {
namespace {

// A server that goes away inside DATA: the send that meets the closed
// connection fails with that piece's text and the socket's error code.
TEST_F(SendTest, ServerGoneInsideData) {
  const std::string path = "smtp_session_gone.bin";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string block(1 << 20, 'q');
    // Eight blocks of 1 MB keep the client writing long after the server has closed, so the
    // failure hits a write and not the wait for the reply.
    for (int i = 0; i < 8; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  SmtpMessage m = PlainMessage("text\r\n");
  ASSERT_EQ(m.AddAttachments(path), 1);
  std::string rendered;
  ASSERT_TRUE(m.SaveToMemory(&rendered));
  // Just the start of the log line is fixed; the error number is added from the send's own last
  // error.
  const struct {
    bool prepared;
    const char* log;
  } kCases[] = {
      {false, "Failed in call to send body parts body, GetLastError returns: "},
      {true, "Failed in call to send the message, GetLastError returns: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.prepared ? "prepared" : "foreground");
    LogCapture log("smtp_session_gone.log");
    LoopbackServer server([](Peer& peer) {
      GreetHelo(peer);
      for (int i = 0; i < 6; ++i) {
        peer.ReadLine();
        peer.Send(i < 5 ? "250 ok\r\n" : "354 go\r\n");
      }
      // Takes one line of content, so the connection closes after the client has begun the
      // message.
      peer.ReadLine();
      peer.Close();
    });
    SmtpSession session;
    ASSERT_TRUE(ConnectHelo(session, server.port()));
    bool result = c.prepared ? session.SendPreparedMessage(rendered.data(), rendered.size(),
                                                           m.AllRecipients(), m, 4096)
                             : session.SendMessage(m);
    uint32_t error = LastError();
    EXPECT_FALSE(result);
    // Which of the two codes arrives depends on how the system reports the closed connection to
    // the writer, so both are accepted.
    EXPECT_TRUE(error == platform::kWsaEconnreset || error == platform::kWsaEconnaborted) << error;
    EXPECT_EQ(log.Text(), c.log + std::to_string(error) + "\n");
    // Unlike after a refused command, the connection can't be kept: with the content half sent, a
    // server would read the next command as more content.
    EXPECT_EQ(session.connected(), 0) << "a failed write inside DATA drops the connection";
    EXPECT_FALSE(session.socket().isOpen());
    server.Join();
  }
  std::remove(path.c_str());
}

TEST_F(SendTest, SilenceAfterTheContentTimesOut) {
  LoopbackServer server([](Peer& peer) {
    GreetHelo(peer);
    for (int i = 0; i < 6; ++i) {
      peer.ReadLine();
      peer.Send(i < 5 ? "250 ok\r\n" : "354 go\r\n");
    }
    peer.ReadData();
    // Stays silent for five times the client's timeout of 300 ms, with the connection open, so the
    // client meets a timeout and not a closed socket.
    peer.Pause(1500);
  });
  SmtpSession session;
  ASSERT_TRUE(ConnectHelo(session, server.port()));
  // Set after the connect, so the short limit doesn't apply to the greeting and HELO.
  session.SetTimeoutMs(300);
  EXPECT_FALSE(session.SendMessage(PlainMessage("text\r\n")));
  // A missing reply ends like a wrong one: the log gets the timeout line first, then the line for
  // the unexpected response, and the error code is the one used for refusals.
  EXPECT_EQ(LastError(), static_cast<uint32_t>(platform::kErrInvalidArgument));
  EXPECT_EQ(LogText(),
            "Timed Out waiting for response from SMTP server\n"
            "An unexpected end of message response was received\n");
  session.Drop();
}

// The session's lock serialises conversations: a Disconnect from a second
// thread waits until the running send has its reply.
TEST_F(SendTest, ASecondThreadWaitsForTheRunningConversation) {
  std::atomic<bool> contentIn{false};
  LoopbackServer server([&](Peer& peer) {
    GreetHelo(peer);
    for (int i = 0; i < 6; ++i) {
      peer.ReadLine();
      peer.Send(i < 5 ? "250 ok\r\n" : "354 go\r\n");
    }
    peer.ReadData();
    // Set once the whole content has been read, so the main thread calls Disconnect while the
    // sender is waiting for its reply. The pause that follows holds that state open.
    contentIn = true;
    peer.Pause(300);
    peer.Send("250 queued\r\n");
    if (peer.ReadLine() == "QUIT\r\n") peer.Send("221 bye\r\n");
  });
  SmtpSession session;
  ASSERT_TRUE(ConnectHelo(session, server.port()));
  SmtpMessage m = PlainMessage("text\r\n");
  // A plain bool is enough: the sender thread writes it, and it is read after the join.
  bool sent = false;
  std::thread sender([&] { sent = session.SendMessage(m); });
  while (!contentIn) platform::SleepMs(1);
  EXPECT_TRUE(session.Disconnect());
  sender.join();
  EXPECT_TRUE(sent);
  server.Join();
  const std::string& t = server.Transcript();
  // Eleven characters are the end marker with its CR LF in front (5) and "QUIT\r\n" (6). Any byte
  // between them, or a QUIT sent too early, breaks the match.
  EXPECT_EQ(t.substr(t.size() - 11), "\r\n.\r\nQUIT\r\n") << "QUIT came after the message's end";
  EXPECT_EQ(LogText(), "");
}

}  // namespace
}  // namespace smtp_test
