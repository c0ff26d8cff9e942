// SmtpSession against a real SMTP server (aiosmtpd, started by the CTest
// fixture through tests/servers/smtp_server.py): the server parses every
// message with Python's email package and the test compares what arrived
// with what was composed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "email/smtp/smtp_message.h"
#include "tests/smtp/session_test_util.h"
#include "tests/support/files.h"

namespace smtp_test {
namespace {

using email::SmtpMessage;
using email::SmtpSession;

// Keeps the time in a message the same for the rendering made up front and for the send, since the
// stored raw message is compared with that rendering.
platform::LocalTime FixedTime() { return {2026, 12, 22, 2, 16, 5, 9, -60}; }

// Empty when the variable is not set, which SetUp takes as the sign that no server is running.
std::string ServerDir() {
  const char* dir = std::getenv("MAILSIFT_SMTP_SERVER_DIR");
  return dir != nullptr ? dir : "";
}

using test_support::ReadFile;

// ASSERT_TRUE needs a function that returns void. On failure it leaves this helper alone: the test
// is marked failed but its body goes on.
void WriteFile(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(test_support::WriteFile(path, bytes)) << path;
}

// The named file holds the port as decimal text. Text without a number gives 0, which the callers
// read as "this server is not available".
uint16_t Port(const char* name) {
  return static_cast<uint16_t>(std::atoi(ReadFile(ServerDir() + "/" + name).c_str()));
}

class ServerTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // GTEST_SKIP in SetUp keeps the test body from running, so the bodies can rely on a main
    // server with a port.
    if (ServerDir().empty() || Port("smtp_port") == 0) {
      GTEST_SKIP() << "no SMTP server: run through ctest (fixture smtp_session_server)";
    }
    user_ = ReadFile(ServerDir() + "/smtp_user");
    password_ = ReadFile(ServerDir() + "/smtp_password");
  }

  // The folder the server stored the last accepted message in, from its
  // "250 2.0.0 Ok: stored N" reply.
  static std::string StoredFolder(const SmtpSession& session, const char* server = "") {
    // Entry 0 is the latest reply, so this has to be called after the send and before Disconnect,
    // whose QUIT brings a reply of its own.
    const std::string reply = session.history().At(0);
    const std::string key = "stored ";
    size_t at = reply.rfind(key);
    if (at == std::string::npos) return std::string();
    // A reply ending in "stored 7" gives "/messages/7" below the server's directory, or
    // "/stock/messages/7" when server is "/stock".
    return ServerDir() + server + "/messages/" + reply.substr(at + key.size());
  }

  // The user and password are passed even with kAuthNone; the envelope check for an empty login
  // shows that they then go unused.
  bool Connect(SmtpSession& session, int method = email::kAuthNone,
               const char* portName = "smtp_port") {
    return session.Connect("127.0.0.1", method, user_.c_str(), password_.c_str(), Port(portName),
                           "");
  }

  std::string user_, password_;
};

// Every byte value, many times over, as an attachment.
std::string BinaryBytes() {
  std::string bytes;
  // As 7 is odd, each run of 256 bytes holds all 256 values, and i / 256 starts the next run one
  // value later: byte 0 is 0 and byte 256 is 1. Ten thousand bytes make 39 full runs and 16 bytes
  // more.
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

TEST_F(ServerTest, MultipartMessageArrivesAsComposed) {
  const std::string binaryPath = "smtp_session_server_binary.bin";
  const std::string textPath = "smtp_session_server_notes.txt";
  const std::string binary = BinaryBytes();
  const std::string notes = ".dot line\r\nplain\r\n..two\r\n";
  WriteFile(binaryPath, binary);
  WriteFile(textPath, notes);
  // Has a dot at the start of the first line, a line that is a lone dot, which would end the
  // message if sent as it is, and single bytes above 127, to be compared as bytes.
  const std::string text = ".Leading dot\r\nline two\r\n.\r\n..double\r\n\xe9t\xe9 caf\xe9\r\n";
  const std::string html = ".<p>first</p>\r\n<p>second</p>\r\n";
  const std::string subject = "R\xe9sum\xe9 of the day";

  SmtpMessage m;
  m.SetClock(&FixedTime);
  m.SetMime(1);
  m.SetFrom("sender@example.test");
  m.AddRecipients("Ann Example <ann@example.test>, bob@example.test", email::kRecipientTo);
  m.AddRecipients("carol@example.test", email::kRecipientCc);
  // A semicolon separates recipients here where the To text uses a comma; the envelope below must
  // show all five.
  m.AddRecipients("dave@example.test; Eve <eve@example.test>", email::kRecipientBcc);
  m.SetSubject(subject);
  m.AddText(text);
  m.AddHtml(html, "");
  ASSERT_EQ(m.AddAttachments(binaryPath + ", " + textPath), 2);
  // No boundary is set in this test, so the foreground send's raw message can match this rendering
  // only if the message renders the same way twice.
  std::string rendered;
  ASSERT_TRUE(m.SaveToMemory(&rendered));

  for (int prepared = 0; prepared < 2; ++prepared) {
    SCOPED_TRACE(prepared ? "prepared send" : "foreground send");
    SmtpSession session;
    ASSERT_TRUE(Connect(session));
    if (prepared) {
      ASSERT_TRUE(session.SendPreparedMessage(rendered.data(), rendered.size(), m.AllRecipients(),
                                              m, 4096));
      EXPECT_EQ(session.bytesSent(), session.bytesTotal());
    } else {
      ASSERT_TRUE(session.SendMessage(m));
    }
    // Taken before Disconnect, while the reply to the message is still the latest one.
    const std::string folder = StoredFolder(session);
    EXPECT_TRUE(session.Disconnect());
    ASSERT_FALSE(folder.empty());
    // The recipients come in the order To, Cc, Bcc, and the login is empty because the session
    // connected without authentication.
    EXPECT_EQ(ReadFile(folder + "/envelope.txt"),
              "mail_from sender@example.test\n"
              "rcpt ann@example.test\nrcpt bob@example.test\nrcpt carol@example.test\n"
              "rcpt dave@example.test\nrcpt eve@example.test\nlogin \n");
    // The stored message has its doubled dots undone. The extra CR LF comes from the end marker,
    // as the multipart rendering ends without a line end.
    EXPECT_EQ(ReadFile(folder + "/raw.eml"), rendered + "\r\n");
    const std::string headers = ReadFile(folder + "/headers.txt");
    EXPECT_NE(headers.find("\nTo: Ann Example <ann@example.test>,bob@example.test\n"),
              std::string::npos)
        << headers;
    EXPECT_NE(headers.find("\nCc: carol@example.test\n"), std::string::npos) << headers;
    // The Bcc recipients were in the envelope above but must not show up in what the other
    // recipients receive: neither the header nor an address from it.
    EXPECT_EQ(headers.find("Bcc"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("dave@"), std::string::npos) << headers;
    EXPECT_EQ(ReadFile(folder + "/subject.bin"), subject);
    EXPECT_EQ(ReadFile(folder + "/part-1.info").substr(0, 24), "content_type text/plain\n");
    EXPECT_EQ(ReadFile(folder + "/part-1.bin"), text);
    EXPECT_EQ(ReadFile(folder + "/part-2.info").substr(0, 23), "content_type text/html\n");
    // The attachment header that follows starts with an empty line of its
    // own, which ends up in the HTML part; the HTML text itself is intact.
    const std::string htmlPayload = ReadFile(folder + "/part-2.bin");
    EXPECT_EQ(htmlPayload.substr(0, html.size()), html);
    EXPECT_LE(htmlPayload.size(), html.size() + 2);
    EXPECT_NE(ReadFile(folder + "/part-3.info").find("filename " + binaryPath + "\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(folder + "/part-3.bin"), binary);
    EXPECT_NE(ReadFile(folder + "/part-4.info").find("filename " + textPath + "\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(folder + "/part-4.bin"), notes);
    // There must be no fifth part: text, HTML and the two attachments are all.
    EXPECT_FALSE(std::ifstream(folder + "/part-5.info").good());
  }
  EXPECT_EQ(LogText(), "");
  std::remove(binaryPath.c_str());
  std::remove(textPath.c_str());
}

// A plain message's body is stored byte for byte: dots, bytes 128-255, and
// no extra empty line whether or not the text ends in a line end.
TEST_F(ServerTest, PlainBodiesArriveByteForByte) {
  std::string high;
  // The counter is an int because a char could not reach the end value 256.
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  // Each round adds 139 bytes, and from the second line on each line starts with a dot. The lines
  // stay at 137 characters or fewer, so size and dots are tested without touching the limit on
  // line length.
  std::string huge;
  while (huge.size() < (1u << 20)) huge += std::string(76, 'x') + "\r\n." + std::string(60, 'y');
  const std::string kBodies[] = {
      ".first\r\n..second\r\n.\r\nlast\r\n",
      "no line end at the end",
      high + "\r\n." + high,
      "",
      huge + "\r\n",
  };
  // One session carries all ten messages, five bodies sent both ways, so content that upset the
  // conversation would also break the sends after it.
  SmtpSession session;
  ASSERT_TRUE(Connect(session));
  for (const std::string& body : kBodies) {
    // The cut keeps the megabyte body out of the trace text.
    SCOPED_TRACE(body.substr(0, 40));
    SmtpMessage m;
    m.SetClock(&FixedTime);
    m.SetFrom("sender@example.test");
    m.AddRecipients("to@example.test", email::kRecipientTo);
    m.AddText(body);
    std::string rendered;
    ASSERT_TRUE(m.SaveToMemory(&rendered));
    for (int prepared = 0; prepared < 2; ++prepared) {
      if (prepared) {
        ASSERT_TRUE(session.SendPreparedMessage(rendered.data(), rendered.size(), m.AllRecipients(),
                                                m, 4096));
      } else {
        ASSERT_TRUE(session.SendMessage(m));
      }
      const std::string folder = StoredFolder(session);
      // Content that already ends in CR LF is stored unchanged, and other content gains one from
      // the end marker. The size check keeps size() - 2 from wrapping around on very short text.
      const bool endsInLineEnd =
          rendered.size() >= 2 && rendered.compare(rendered.size() - 2, 2, "\r\n") == 0;
      EXPECT_EQ(ReadFile(folder + "/raw.eml"), endsInLineEnd ? rendered : rendered + "\r\n");
      const std::string payload = ReadFile(folder + "/part-1.bin");
      // Compares the front part only, since the payload may end in the CR LF that the end marker
      // added.
      EXPECT_EQ(payload.substr(0, body.size()), body);
    }
  }
  EXPECT_TRUE(session.Disconnect());
  EXPECT_EQ(LogText(), "");
}

// One login attempt: the method, the server it goes to, and what Connect must return and log.
struct AuthCase {
  const char* name;
  int method;
  // Name of the file that holds the port, and so the choice of server: "smtp_port" for the main
  // one, "smtp_stock_port" for the stock aiosmtpd.
  const char* portName;
  bool rightPassword;
  bool result;
  std::string log;
};

TEST_F(ServerTest, LoginExchanges) {
  
  // Two kinds of failure have to stay apart in the log: a mechanism the server doesn't support,
  // which fails even with the right password, and a login it rejected.
  const AuthCase kCases[] = {
      {"AUTH LOGIN", email::kAuthLogin, "smtp_port", true, true, ""},
      {"AUTH LOGIN, wrong password", email::kAuthLogin, "smtp_port", false, false,
       "AUTH LOGIN authentication was unsuccessful\n"},
      {"CRAM-MD5", email::kAuthCramMd5, "smtp_port", true, true, ""},
      {"CRAM-MD5, wrong password", email::kAuthCramMd5, "smtp_port", false, false,
       "AUTH CRAM-MD5 authentication was unsuccessful\n"},
      {"LOGIN PLAIN", email::kAuthLoginPlain, "smtp_port", true, true, ""},
      {"LOGIN PLAIN, wrong password", email::kAuthLoginPlain, "smtp_port", false, false,
       "AUTH LOGIN PLAIN authentication was unsuccessful\n"},
      {"LOGIN PLAIN, stock aiosmtpd", email::kAuthLoginPlain, "smtp_stock_port", true, false,
       "Server does not support AUTH LOGIN PLAIN\n"},
      {"CRAM-MD5, stock aiosmtpd", email::kAuthCramMd5, "smtp_stock_port", true, false,
       "Server does not support AUTH CRAM-MD5\n"},
      // Stock aiosmtpd prompts "User Name\0" (not "Username:"): the
      // prompts' texts do not matter.
      {"AUTH LOGIN, stock aiosmtpd", email::kAuthLogin, "smtp_stock_port", true, true, ""},
      {"AUTH LOGIN, stock aiosmtpd, wrong password", email::kAuthLogin, "smtp_stock_port", false,
       false, "AUTH LOGIN authentication was unsuccessful\n"},
  };
  for (const AuthCase& c : kCases) {
    SCOPED_TRACE(c.name);
    LogCapture log("smtp_session_server_auth.log");
    SmtpSession session;
    // The wrong password contains the right one, so the search of the log below finds either of
    // them.
    const std::string password = c.rightPassword ? password_ : password_ + "x";
    EXPECT_EQ(session.Connect("127.0.0.1", c.method, user_.c_str(), password.c_str(),
                              Port(c.portName), ""),
              c.result);
    EXPECT_EQ(session.ready(), c.result ? 1 : 0);
    EXPECT_EQ(log.Text(), c.log);
    EXPECT_EQ(log.Text().find(password_), std::string::npos) << "the password reached the log";
    // A failed Connect leaves the session not ready, so there is nothing to send on; the refused
    // cases end here.
    if (!c.result) continue;
    SmtpMessage m;
    m.SetFrom("sender@example.test");
    m.AddRecipients("to@example.test", email::kRecipientTo);
    m.AddText("authenticated\r\n");
    ASSERT_TRUE(session.SendMessage(m));
    // The stock server keeps its messages in a folder of its own, so the number in its reply must
    // be looked up there.
    const std::string folder =
        StoredFolder(session, std::string(c.portName) == "smtp_port" ? "" : "/stock");
    // The server's own record of the user shows that the login took effect, beyond the client's
    // view that it did.
    EXPECT_NE(ReadFile(folder + "/envelope.txt").find("login " + user_ + "\n"), std::string::npos);
    EXPECT_TRUE(session.Disconnect());
  }
}

TEST_F(ServerTest, ManyMessagesOverOneConnection) {
  SmtpSession session;
  ASSERT_TRUE(Connect(session, email::kAuthLogin));
  std::vector<std::string> folders;
  for (int i = 0; i < 25; ++i) {
    SmtpMessage m;
    m.SetFrom("sender@example.test");
    m.AddRecipients("to@example.test", email::kRecipientTo);
    m.SetSubject("Message " + std::to_string(i));
    m.AddText("Body " + std::to_string(i) + "\r\n");
    // Odd numbers go through SendMessage and even ones through the prepared send, so the two kinds
    // alternate on one connection. The lambda is called in place, which renders the message only
    // on the even turns.
    ASSERT_TRUE(i % 2 ? session.SendMessage(m) : [&] {
      std::string data;
      m.SaveToMemory(&data);
      return session.SendPreparedMessage(data.data(), data.size(), m.AllRecipients(), m, 4096);
    }()) << i;
    // Collected after each send, because the next reply replaces the latest history entry.
    folders.push_back(StoredFolder(session));
  }
  EXPECT_TRUE(session.Disconnect());
  // Folder i must hold message i. If the client's reading of replies slipped by one, the folders
  // would point to a neighbour's message.
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(ReadFile(folders[i] + "/subject.bin"), "Message " + std::to_string(i));
    EXPECT_EQ(ReadFile(folders[i] + "/part-1.bin"), "Body " + std::to_string(i) + "\r\n");
  }
  EXPECT_EQ(LogText(), "");
}

// Messages are numbered from 1, and a "done" file marks a stored one. Counting stops at the first
// number without it, so the result depends on numbering without gaps; the stock server's folder
// isn't counted.
int StoredCount() {
  int n = 0;
  while (std::ifstream(ServerDir() + "/messages/" + std::to_string(n + 1) + "/done").good()) ++n;
  return n;
}

// RFC 5321 limits a line to 1000 characters with its CR LF, and aiosmtpd
// refuses a message holding a longer one. A plain message (sent as stored)
// with such a line is refused before its first command, in both sends; the
// session stays usable and the next message goes through.
TEST_F(ServerTest, OverlongPlainLineIsRefusedBeforeAnythingIsSent) {
  struct Case {
    std::string body;
    bool sent;
  };
  // The last case sits exactly at the limit. Its first line has 998 characters, 1000 with CR LF,
  // and its second, a dot and 996 characters, reaches 998 once the dot is doubled.
  const std::vector<Case> cases = {
      {std::string(5000, 'z') + "\r\n", false},
      {"short\r\n" + std::string(999, 'z'), false},
      {"." + std::string(998, 'z') + "\r\nend", false},  // the doubled dot counts
      {std::string(998, 'z') + "\r\n." + std::string(996, 'z'), true},
  };
  const int storedBefore = StoredCount();
  SmtpSession session;
  ASSERT_TRUE(Connect(session));
  for (bool prepared : {false, true}) {
    for (const Case& c : cases) {
      SmtpMessage m;
      m.SetFrom("sender@example.test");
      m.AddRecipients("to@example.test", email::kRecipientTo);
      m.AddText(c.body);
      std::string data;
      m.SaveToMemory(&data);
      // The latest reply before the attempt. A command sent in spite of the refusal would bring a
      // new reply and change this entry.
      std::string before = session.history().At(0);
      LogCapture log("smtp_session_server_overlong.log");
      bool ok = prepared ? session.SendPreparedMessage(data.data(), data.size(),
                                                        m.AllRecipients(), m, 4096)
                         : session.SendMessage(m);
      EXPECT_EQ(ok, c.sent) << prepared << " " << c.body.size();
      if (!c.sent) {
        // The refusal comes from the client's own check, so it has an error code of its own and
        // not the one for an unexpected reply.
        EXPECT_EQ(LastError(), static_cast<uint32_t>(platform::kWsaEmsgsize));
        EXPECT_EQ(session.history().At(0), before) << "no command was sent";
        EXPECT_EQ(log.Text(),
                  "The message was not sent: a line of its body is longer than 998 characters, "
                  "which SMTP servers refuse\n");
      } else {
        EXPECT_EQ(log.Text(), "");
      }
      EXPECT_EQ(session.connected(), 1);
    }
  }
  // One of the four bodies is acceptable, and it is sent once in each of the two ways.
  EXPECT_EQ(StoredCount(), storedBefore + 2);
  EXPECT_TRUE(session.Disconnect());
}

// Progress seen from another thread only grows, in whole chunks; an abort
// stops the send and the server stores nothing.
TEST_F(ServerTest, PreparedSendProgressAndAbort) {
  // Lines of 76 bytes without leading dots, ending in CR LF: the wire is as long as the data, and
  // the server's copy must equal it with nothing added. The length comes to 12582940, which is 28
  // bytes past a multiple of 4096.
  std::string data;
  while (data.size() < 12u * 1024 * 1024) data += std::string(74, 'p') + "\r\n";
  SmtpMessage m;
  m.AddRecipients("to@example.test", email::kRecipientTo);
  for (int abort = 0; abort < 2; ++abort) {
    SCOPED_TRACE(abort ? "aborted" : "complete");
    // The aborted send's sender is the server's sign that its connection ended.
    m.SetFrom(abort ? "aborted-send@example.test" : "sender@example.test");
    SmtpSession session;
    ASSERT_TRUE(Connect(session));
    const int storedBefore = StoredCount();
    std::atomic<bool> done{false};
    // Written by the watcher thread alone and read here after the join, so it needs no lock.
    std::vector<int32_t> seen;
    std::thread watcher([&] {
      while (!done) {
        int32_t sent = session.bytesSent();
        // Notes a value only when it changed, so the check below can ask for strict growth; zero,
        // from before the first chunk, is left out.
        if (sent > 0 && (seen.empty() || seen.back() != sent)) seen.push_back(sent);
        // Waits for progress first, since an abort requested before the send starts would be
        // overwritten.
        if (abort && sent > 0) session.Abort();
        platform::SleepMs(1);
      }
    });
    bool result = session.SendPreparedMessage(data.data(), data.size(), m.AllRecipients(), m, 4096);
    done = true;
    watcher.join();
    EXPECT_EQ(result, abort == 0);
    EXPECT_EQ(session.bytesTotal(), static_cast<int32_t>(data.size()));
    for (size_t i = 0; i < seen.size(); ++i) {
      if (i > 0) {
        EXPECT_GT(seen[i], seen[i - 1]);
      }
      // The last chunk holds just the remaining 28 bytes, so the final count is exempt from the
      // check for whole chunks.
      if (seen[i] != session.bytesTotal()) {
        EXPECT_EQ(seen[i] % 4096, 0);
      }
    }
    if (abort) {
      EXPECT_LT(session.bytesSent(), session.bytesTotal());
      session.Drop();  // inside DATA: no end marker, no QUIT
      // Once the server has seen the connection end, the message can no
      // longer arrive.
      EXPECT_TRUE(test_support::WaitUntil([] {
        return ReadFile(ServerDir() + "/closed.log").find("aborted-send@example.test\n") !=
               std::string::npos;
      })) << "the server never saw the aborted connection end";
      EXPECT_EQ(StoredCount(), storedBefore);
    } else {
      EXPECT_EQ(session.bytesSent(), session.bytesTotal());
      const std::string folder = StoredFolder(session);
      EXPECT_TRUE(session.Disconnect());
      EXPECT_EQ(ReadFile(folder + "/raw.eml"), data);
    }
  }
  EXPECT_EQ(LogText(), "");
}

// An attached file gone by the time of the send stops it before MAIL:
// nothing reaches the server, the connection stays usable.
TEST_F(ServerTest, MissingAttachmentAtSendTimeStopsTheSendBeforeMail) {
  const std::string path = "smtp_session_server_vanishing.bin";
  WriteFile(path, "soon gone");
  SmtpMessage m;
  m.SetFrom("sender@example.test");
  m.AddRecipients("to@example.test", email::kRecipientTo);
  m.AddText("text\r\n");
  // The file still exists here and is accepted; it is deleted on the next line, so the loss can
  // come to light only when the content is rendered.
  ASSERT_EQ(m.AddAttachments(path), 1);
  std::remove(path.c_str());
  SmtpSession session;
  ASSERT_TRUE(Connect(session));
  LogCapture log("smtp_session_server_missing.log");
  const int storedBefore = StoredCount();
  const std::string history = session.history().At(0);
  // The prepared way already fails in SaveToMemory, as there is no content to hand to
  // SendPreparedMessage. The foreground send must fail the same way.
  for (int prepared = 0; prepared < 2; ++prepared) {
    // Cleared on both turns, so the second check can't pass on the code left by the first.
    platform::SetLastErrorCode(0);
    std::string data;
    EXPECT_FALSE(prepared ? m.SaveToMemory(&data) : session.SendMessage(m));
    EXPECT_EQ(LastError(), 2u);
  }
  EXPECT_EQ(log.Text(),
            "The attached file " + path + " cannot be read, so the message was not sent\n"
            "The attached file " + path + " cannot be read, so the message was not sent\n");
  EXPECT_EQ(session.history().At(0), history) << "no command reached the server";
  EXPECT_EQ(session.connected(), 1);
  SmtpMessage next;
  next.SetFrom("sender@example.test");
  next.AddRecipients("to@example.test", email::kRecipientTo);
  next.AddText("the next one\r\n");
  EXPECT_TRUE(session.SendMessage(next));
  EXPECT_TRUE(session.Disconnect());
  // Just the message sent afterwards was stored.
  EXPECT_EQ(StoredCount(), storedBefore + 1);
}

// The same server on ::1 and on 127.0.0.1, named by texts with brackets,
// ports and schemes; ::1 counts as loopback, so AUTH PLAIN goes out
// without TLS there as on 127.0.0.1.
TEST_F(ServerTest, ServerTextsWithIpv6AddressesAndPorts) {
  // A port of 0 tells that the server has no IPv6 listener, and the whole test is skipped, the
  // IPv4 row included.
  const uint16_t v6 = Port("smtp_ipv6_port"), v4 = Port("smtp_port");
  if (v6 == 0) GTEST_SKIP() << "the system has no IPv6 loopback";
  const std::string v6Text = std::to_string(v6), v4Text = std::to_string(v4);
  // The server text and port argument given to Connect, and the peer text the socket must then
  // report; IPv6 peers are reported in brackets even when the text had none.
  const struct {
    std::string server;
    uint16_t port;
    std::string peer;
  } kCases[] = {
      {"[::1]", v6, "[::1]:" + v6Text},
      {"::1", v6, "[::1]:" + v6Text},
      {"[::1]:" + v6Text, 0, "[::1]:" + v6Text},
      {"[::1]:" + v6Text, v6, "[::1]:" + v6Text},
      {"127.0.0.1:" + v4Text, 0, "127.0.0.1:" + v4Text},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.server + " port " + std::to_string(c.port));
    LogCapture log("smtp_session_server_ipv6.log");
    SmtpSession session;
    ASSERT_TRUE(session.Connect(c.server.c_str(), email::kAuthPlain, user_.c_str(),
                                password_.c_str(), c.port, ""))
        << log.Text();
    EXPECT_EQ(session.socket().PeerText(), c.peer);
    SmtpMessage m;
    m.SetFrom("sender@example.test");
    m.AddRecipients("to@example.test", email::kRecipientTo);
    m.AddText("over " + c.server + "\r\n");
    ASSERT_TRUE(session.SendMessage(m));
    // The login in the envelope shows that AUTH PLAIN was carried out on this connection, over ::1
    // as well.
    EXPECT_NE(ReadFile(StoredFolder(session) + "/envelope.txt").find("login " + user_ + "\n"),
              std::string::npos);
    EXPECT_TRUE(session.Disconnect());
    EXPECT_EQ(log.Text(), "");
  }
  // A port in the text that the port argument contradicts.
  LogCapture log("smtp_session_server_ipv6.log");
  SmtpSession session;
  const std::string text = "[::1]:" + v6Text;
  // The contradiction is found before a connection is opened, so the refusal doesn't depend on
  // whether anything listens on port 25.
  EXPECT_FALSE(session.Connect(text.c_str(), email::kAuthNone, "", "", 25, ""));
  EXPECT_EQ(platform::GetLastErrorCode(), platform::kWsaEinval);
  // The message quotes the text as given and names both ports; its number 10022 is the same error
  // as the code checked above.
  EXPECT_EQ(log.Text(), "Refused the SMTP server text \"" + text + "\" before connecting: the port " +
                            v6Text + " in the text and the port 25 given differ, GetLastError "
                            "returns: 10022\n");
}

}  // namespace
}  // namespace smtp_test
