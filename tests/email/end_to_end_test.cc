// End to end: messages composed through the routines, sent to aiosmtpd
// (AUTH LOGIN and CRAM-MD5), delivered into a Maildir that dovecot serves,
// and read back over POP3 through the routines, with workers off and on.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/email/email_routines.h"

namespace email_test {
namespace {

// Runs each test twice, with worker threads off and on, and compares what is read back with what
// was composed. The servers run outside the tests: the fixture reads their ports and the SMTP
// login from files, and skips when it is not told their folder. One host object goes through a
// fixed order: SMTP connect, compose, send, disconnect, then POP3 connect, find the mail by its
// subject, retrieve, delete. The mailbox may hold other mails, so a tick count in the subjects
// ties them to their run.
constexpr uint32_t kWaitMs = 60000;

std::string ServersDir() {
  const char* dir = std::getenv("MAILSIFT_EMAIL_SERVERS_DIR");
  return dir != nullptr ? dir : "";
}

using test_support::Trimmed;

std::string BinaryBytes() {
  std::string bytes;
  for (int round = 0; round < 300; ++round) {
    // 7 is odd, so b * 7 mod 256 takes all 256 values in each round, NUL, CR, LF and the dot among
    // them: 300 x 256 = 76800 bytes. Adding the round shifts the start: round 0 begins 0, 7, 14
    // and round 1 begins 1, 8, 15.
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>((b * 7 + round) & 0xFF));
  }
  return bytes;
}

// The saved copy has to match this to the byte: the dot at the start of a line is kept and no line
// end is added after the last one.
const char kTextAttachment[] = "Notes\r\n.leading dot\r\nlast line without end";
const char kPlainBody[] = "Line one\n.starts with a dot\n..two dots\nend";
// Bare LFs come back as CR LF and the last line gains a line end, while the leading dots stay one
// and two.
const char kPlainExpected[] = "Line one\r\n.starts with a dot\r\n..two dots\r\nend\r\n";
const char kHtmlBody[] = "<p>Hello</p>\n.<b>dot</b>";
const char kHtmlExpected[] = "<p>Hello</p>\r\n.<b>dot</b>\r\n";

// The parameter is true for worker threads and false for the host's thread. SetUp turns it into
// the prefix and token that keep the files and mails of the two runs apart.
class EndToEndTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::string dir = ServersDir();
    // GTEST_SKIP leaves SetUp here and the test body does not run, so object_ can stay null.
    if (dir.empty()) GTEST_SKIP() << "MAILSIFT_EMAIL_SERVERS_DIR is not set";
    smtpDir_ = dir + "/smtp/";
    smtpPort_ = std::atoi(ReadFile(smtpDir_ + "smtp_port").c_str());
    pop3Port_ = std::atoi(ReadFile(dir + "/pop3/port").c_str());
    smtpUser_ = Trimmed(ReadFile(smtpDir_ + "smtp_user"));
    smtpPassword_ = Trimmed(ReadFile(smtpDir_ + "smtp_password"));
    // atoi gives 0 for text without a number, so an empty port file fails here and not later at
    // the connect.
    ASSERT_GT(smtpPort_, 0);
    ASSERT_GT(pop3Port_, 0);
    prefix_ = GetParam() ? "e2e-threads-" : "e2e-direct-";
    // A path prefix, not a folder: with workers the first file is e2e-threads-picture.bin, which
    // is also the attachment name CheckRetrieved expects.
    files_ = ::testing::TempDir() + prefix_;
    WriteFile(files_ + "picture.bin", BinaryBytes());
    WriteFile(files_ + "notes.txt", kTextAttachment);
    token_ = std::to_string(platform::TickCount()) + (GetParam() ? "-threads" : "-direct");
    object_ = NewObject(GetParam(), ::testing::TempDir() + "e2e-debug.log");
  }

  std::string Subject(const char* kind) {
    return platform::Utf8ToSystem("Caf\xC3\xA9 \xC3\xA0 la ") + kind + " " + token_;
  }

  void Compose(bool html) {
    object_->Action(kCreateMessage, {1, html ? 1 : 0, ""});
    object_->Action(kSetFrom, {"sender@example.org"});
    object_->Action(kSetTo, {"Ann Example <ann@example.org>;bob@example.org"});
    object_->Action(kSetCc, {"cc@example.org"});
    object_->Action(kSetBcc, {"hidden@example.org"});
    object_->Action(kSetSubject, {Subject(html ? "html" : "plain")});
    object_->Action(kAddBodyText, {html ? kHtmlBody : kPlainBody});
    object_->Action(kAddAttachments, {files_ + "picture.bin, " + files_ + "notes.txt"});
  }

  void Send() {
    object_->Action(kSendMessage);
    // With workers the action can return before the server has answered, so the result is read
    // only once the object is idle.
    ASSERT_TRUE(WaitIdle(*object_, kWaitMs));
    ASSERT_EQ(object_->Condition(kMessageSent), 1) << Text(*object_, kSmtpResponseNo, {0});
  }

  void ConnectPop3() {
    object_->Action(kPop3Connect, {"127.0.0.1", "tester", "secret", pop3Port_});
    ASSERT_TRUE(WaitIdle(*object_, kWaitMs));
    ASSERT_EQ(object_->Condition(kPop3Connected), 1);
  }

  // The mail number whose server header has `subject`, or 0.
  int Find(const std::string& subject) {
    // Mail numbers start at 1, which leaves 0 free for not found. The whole subject has to match,
    // token included, so mails of other runs are passed over.
    int count = Number(*object_, kPopNMails);
    for (int n = 1; n <= count; ++n) {
      if (Text(*object_, kPopSubjectSvr, {n}) == subject) return n;
    }
    return 0;
  }

  // The envelope aiosmtpd recorded for the message with `subject`.
  std::string Envelope(const std::string& subject) {
    for (int n = 1; n < 1000; ++n) {
      std::string folder = smtpDir_ + "messages/" + std::to_string(n) + "/";
      bool exists = false;
      std::string stored = ReadFile(folder + "subject.bin", &exists);
      // A folder with neither file ends the scan. One with done but no subject.bin is stepped
      // over, so it does not hide the messages after it.
      if (!exists && !FileExists(folder + "done")) break;
      if (stored == subject) return ReadFile(folder + "envelope.txt");
    }
    return "";
  }

  void CheckRetrieved(int n, bool html) {
    object_->Action(kPop3Retrieve, {n});
    ASSERT_TRUE(WaitIdle(*object_, kWaitMs));
    ASSERT_EQ(object_->Condition(kMailReceived, {n}), 1);
    EXPECT_EQ(Text(*object_, kPopSubject, {n}), Subject(html ? "html" : "plain"));
    EXPECT_EQ(Text(*object_, kPopFrom, {n}), "sender@example.org");
    // The semicolon given to kSetTo comes back as a comma, the separator of a mail header.
    EXPECT_EQ(Text(*object_, kPopTo, {n}), "Ann Example <ann@example.org>,bob@example.org");
    EXPECT_EQ(Text(*object_, kPopCc, {n}), "cc@example.org");
    std::string header = Text(*object_, kPopHeader, {n});
    // A Bcc address belongs in the SMTP envelope alone: it must be missing here, while
    // SendRetrieveAndDelete looks for it as a rcpt line.
    EXPECT_EQ(header.find("hidden@example.org"), std::string::npos);
    EXPECT_EQ(Text(*object_, kPopHeaderItem, {n, "bcc", 0}), "");
    EXPECT_EQ(object_->Condition(kMailHasPlain, {n}), html ? 0 : 1);
    EXPECT_EQ(object_->Condition(kMailHasHtml, {n}), html ? 1 : 0);
    if (html) {
      EXPECT_EQ(Text(*object_, kPopHtmlBody, {n}), kHtmlExpected);
      EXPECT_EQ(Text(*object_, kPopPlainBody, {n}), "");
    } else {
      EXPECT_EQ(Text(*object_, kPopPlainBody, {n}), kPlainExpected);
      EXPECT_EQ(Text(*object_, kPopHtmlBody, {n}), "");
    }
    ASSERT_EQ(Number(*object_, kPopNAttachments, {n}), 2);
    EXPECT_EQ(Text(*object_, kPopAttachmentName, {n, 1}), prefix_ + "picture.bin");
    EXPECT_EQ(Text(*object_, kPopAttachmentName, {n, 2}), prefix_ + "notes.txt");
    EXPECT_EQ(Text(*object_, kPopAttachmentName, {n, 0}), "");
    std::string out = files_ + "saved-" + std::to_string(n);
    object_->Action(kSaveMailAttachment, {n, 1, out + ".bin"});
    object_->Action(kSaveMailAttachment, {n, 2, out + ".txt"});
    EXPECT_EQ(ReadFile(out + ".bin"), BinaryBytes());
    EXPECT_EQ(ReadFile(out + ".txt"), kTextAttachment);
    // kPopBytesExpected takes no mail number, so it is compared while mail n is still the last one
    // retrieved.
    EXPECT_EQ(Number(*object_, kPopMsgSize, {n}), Number(*object_, kPopBytesExpected));
  }

  std::unique_ptr<host::Object> object_;
  std::string smtpDir_, smtpUser_, smtpPassword_, prefix_, files_, token_;
  int smtpPort_ = 0;
  int pop3Port_ = 0;
};

TEST_P(EndToEndTest, SendRetrieveAndDelete) {
  // AUTH LOGIN on the host's thread, CRAM-MD5 with workers.
  int method = GetParam() ? 1 : 2;
  object_->Action(kSmtpConnect, {"127.0.0.1", method, smtpUser_, smtpPassword_, smtpPort_, ""});
  ASSERT_TRUE(WaitIdle(*object_, kWaitMs));
  ASSERT_EQ(object_->Condition(kSmtpConnected), 1) << Text(*object_, kSmtpResponseNo, {0});

  Compose(false);
  Send();
  Compose(true);
  Send();
  object_->Action(kSmtpDisconnect);
  // No WaitIdle stands before these checks: the session has to be closed, with the server's 221
  // goodbye read, when the action returns, also with workers.
  EXPECT_EQ(object_->Condition(kSmtpConnected), 0);
  EXPECT_EQ(Number(*object_, kSmtpLastResponseCode), 221);

  std::string envelope = Envelope(Subject("plain"));
  EXPECT_NE(envelope.find("rcpt hidden@example.org"), std::string::npos) << envelope;
  EXPECT_NE(envelope.find("rcpt cc@example.org"), std::string::npos);
  EXPECT_NE(envelope.find("rcpt bob@example.org"), std::string::npos);
  EXPECT_NE(envelope.find("login " + smtpUser_), std::string::npos);

  ConnectPop3();
  int plain = Find(Subject("plain"));
  int html = Find(Subject("html"));
  ASSERT_GT(plain, 0);
  ASSERT_GT(html, 0);
  CheckRetrieved(plain, false);
  CheckRetrieved(html, true);
  // The base for the counts below: with 5 mails here, there must be 5 after the disconnect action
  // and 3 after the deletes that take effect.
  int count = Number(*object_, kPopNMails);

  // Delete, then the disconnect action (RSET, QUIT): the server keeps it.
  object_->Action(kPop3Delete, {plain});
  object_->Action(kPop3Disconnect);
  ASSERT_TRUE(WaitIdle(*object_, kWaitMs));
  EXPECT_EQ(object_->Condition(kPop3Connected), 0);
  ConnectPop3();
  EXPECT_EQ(Number(*object_, kPopNMails), count);
  // Nothing was removed, so the numbers have not moved, and plain and html still fit the deletes
  // below.
  EXPECT_EQ(Find(Subject("plain")), plain);

  // Delete, then connect again (QUIT alone): the server removes it.
  object_->Action(kPop3Delete, {plain});
  // A POP3 delete only marks a mail until QUIT, so html keeps its number after plain is deleted.
  object_->Action(kPop3Delete, {html});
  // With workers nothing orders the deletes before the connect but the
  // session's lock: wait for them, as an application must.
  ASSERT_TRUE(WaitIdle(*object_, kWaitMs));
  ConnectPop3();
  EXPECT_EQ(Number(*object_, kPopNMails), count - 2);
  EXPECT_EQ(Find(Subject("plain")), 0);
  EXPECT_EQ(Find(Subject("html")), 0);
  object_->Action(kPop3Disconnect);
  ASSERT_TRUE(WaitIdle(*object_, kWaitMs));
}

// Texts beyond ASCII in the application's code page make the round trip:
// composed with no charset (so labelled with the code page's), sent to
// aiosmtpd, served by dovecot, and read back as they were put in; the
// attachments come back under their names and are saved under them into a
// folder with all their letters. On Windows this also runs with
// windows-1252 and windows-1251 as the code page.
TEST_P(EndToEndTest, TextsInTheCodePageMakeTheRoundTrip) {
  // Method 2 in both modes, so AUTH LOGIN also runs with workers; the first test pairs workers
  // with CRAM-MD5.
  object_->Action(kSmtpConnect, {"127.0.0.1", 2, smtpUser_, smtpPassword_, smtpPort_, ""});
  ASSERT_TRUE(WaitIdle(*object_, kWaitMs));
  ASSERT_EQ(object_->Condition(kSmtpConnected), 1) << Text(*object_, kSmtpResponseNo, {0});

  // What survives the code page: the texts as the application holds them.
  const std::string from = platform::Utf8ToSystem("J\xC3\xB6rg M\xC3\xBCller <sender@example.org>");
  // The comma stands inside the quoted name and must not split the address in two.
  const std::string to = platform::Utf8ToSystem("\"Zo\xC3\xAB, \xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0\" <ann@example.org>");
  // The literal is broken before the e because e is a hex digit and would be read as part of the
  // escape in front of it.
  const std::string subject =
      platform::Utf8ToSystem("Gr\xC3\xBC\xC3\x9F" "e \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ") +
      token_;
  const std::string body = platform::Utf8ToSystem(
      "Gr\xC3\xBC\xC3\x9F" "e, \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x80\x94 5 \xE2\x82\xAC");
  // The attachments whose names the code page can write.
  std::vector<std::string> names;  // UTF-8
  for (const char* name : {"r\xC3\xA9sum\xC3\xA9.txt", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt"}) {
    // Starts as true, so a name counts only when the conversion reports that nothing was lost.
    // With windows-1252 the Cyrillic name drops out, with windows-1251 the accented one; a UTF-8
    // code page keeps both.
    bool lossy = true;
    platform::Utf8ToSystem(name, &lossy);
    if (!lossy) names.push_back(prefix_ + name);
  }
  ASSERT_FALSE(names.empty());
  std::string attachments;
  for (const std::string& name : names) {
    const std::string path = ::testing::TempDir() + platform::Utf8ToSystem(name);
    // Each file holds its own name, so attachments that changed places would show.
    WriteFile(path, "bytes of " + name);
    attachments += (attachments.empty() ? "" : ";") + path;
  }
  object_->Action(kCreateMessage, {1, 0, ""});
  object_->Action(kSetFrom, {from});
  object_->Action(kSetTo, {to});
  object_->Action(kSetSubject, {subject});
  object_->Action(kAddBodyText, {body});
  object_->Action(kAddAttachments, {attachments});
  Send();
  object_->Action(kSmtpDisconnect);

  ConnectPop3();
  int n = Find(subject);
  ASSERT_GT(n, 0) << subject;
  object_->Action(kPop3Retrieve, {n});
  ASSERT_TRUE(WaitIdle(*object_, kWaitMs));
  ASSERT_EQ(object_->Condition(kMailReceived, {n}), 1);
  EXPECT_EQ(Text(*object_, kPopSubject, {n}), subject);
  EXPECT_EQ(Text(*object_, kPopFrom, {n}), from);
  EXPECT_EQ(Text(*object_, kPopTo, {n}), to);
  EXPECT_EQ(Text(*object_, kPopPlainBody, {n}), body + "\r\n");
  EXPECT_NE(Text(*object_, kPopMsgText, {n}).find("charset=" + platform::SystemCharsetName()),
            std::string::npos);
  ASSERT_EQ(Number(*object_, kPopNAttachments, {n}), static_cast<int32_t>(names.size()));
  const std::string folder = files_ + "round-trip-" + std::to_string(n) + "/";
  std::filesystem::create_directories(folder);
  for (size_t k = 1; k <= names.size(); ++k) {
    EXPECT_EQ(Text(*object_, kPopAttachmentName, {n, static_cast<int32_t>(k)}),
              platform::Utf8ToSystem(names[k - 1]));
    object_->Action(kSaveMailAttachment, {n, static_cast<int32_t>(k), folder});
    std::string bytes;
    // Opened by its UTF-8 name, not the code page's, so this fails unless the file on disk carries
    // the real letters.
    std::FILE* file = platform::OpenFileForReading(folder + names[k - 1], platform::PathCharset::kUtf8);
    ASSERT_NE(file, nullptr) << names[k - 1];
    char buffer[64];
    // 64 bytes are enough: 9 for the text before the name, at most 12 for prefix_ and 12 for the
    // rest of the name in UTF-8 make 33. A longer file would read as more and fail the comparison.
    bytes.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
    std::fclose(file);
    EXPECT_EQ(bytes, "bytes of " + names[k - 1]);
  }
  object_->Action(kPop3Delete, {n});
  ASSERT_TRUE(WaitIdle(*object_, kWaitMs));
  ConnectPop3();  // QUIT alone: the server removes it
  EXPECT_EQ(Find(subject), 0);
  object_->Action(kPop3Disconnect);
  ASSERT_TRUE(WaitIdle(*object_, kWaitMs));
}

// Bool() gives false and true, shown as HostThread and Workers at the end of the test names.
INSTANTIATE_TEST_SUITE_P(WorkersOffAndOn, EndToEndTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Workers" : "HostThread";
                         });

}  // namespace
}  // namespace email_test
