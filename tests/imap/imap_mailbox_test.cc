// The POP3 routines on IMAP mailboxes: dovecot serves one Maildir over POP3
// and IMAP, and every routine gives the same counts, sizes, stored bytes
// and mail expressions through imap:// (and, with TLS, imaps:// and
// imap+starttls://) as through POP3; a folder with a name beyond ASCII; the
// commit rule of deletions; workers off and on.
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/charset.h"
#include "tests/email/email_routines.h"

namespace email_test {
namespace {

constexpr uint32_t kWaitMs = 60000;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

int PortIn(const std::string& dir, const char* file) {
  return std::atoi(ReadFile(dir + "/" + file).c_str());
}

// Everything the routines say about one mailbox.
struct Snapshot {
  int count = -1;
  int total = -1;
  std::vector<std::string> rows;  // one line of facts per message
};

const Expression kPerMessage[] = {kPopMsgText, kPopHeader, kPopRawBody, kPopSubject,
                                  kPopFrom, kPopDate, kPopTo, kPopCc, kPopReplyTo,
                                  kPopPlainBody, kPopHtmlBody};

class ImapMailboxTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    plainDir_ = Env("IMAP_PLAIN_SERVER_DIR");
    tlsDir_ = Env("IMAP_TLS_SERVER_DIR");
    if (plainDir_.empty()) GTEST_SKIP() << "IMAP_PLAIN_SERVER_DIR is not set";
  }

  std::unique_ptr<host::Object> Connected(const std::string& server, int port) {
    auto object = NewObject(GetParam(), ::testing::TempDir() + "imap-debug.log");
    object->Action(kPop3Connect, {server, "tester", "secret", port});
    EXPECT_TRUE(WaitIdle(*object, kWaitMs));
    return object;
  }

  Snapshot Read(const std::string& server, int port) {
    Snapshot snap;
    auto object = Connected(server, port);
    if (object->Condition(kPop3Connected) != 1) return snap;
    snap.count = Number(*object, kPopNMails);
    snap.total = Number(*object, kPopTotalSize);
    for (int n = 1; n <= snap.count; ++n) {
      object->Action(kPop3Retrieve, {n});
      EXPECT_TRUE(WaitIdle(*object, kWaitMs));
      std::string row = "size=" + std::to_string(Number(*object, kPopMsgSize, {n}));
      row += " received=" + std::to_string(object->Condition(kMailReceived, {n}));
      row += " plain=" + std::to_string(object->Condition(kMailHasPlain, {n}));
      row += " html=" + std::to_string(object->Condition(kMailHasHtml, {n}));
      int attachments = Number(*object, kPopNAttachments, {n});
      row += " attachments=" + std::to_string(attachments);
      for (int a = 1; a <= attachments; ++a) row += " [" + Text(*object, kPopAttachmentName, {n, a}) + "]";
      for (Expression e : kPerMessage) row += "\n  " + std::to_string(e) + ": " + Text(*object, e, {n});
      row += "\n  header item: " + Text(*object, kPopHeaderItem, {n, "Message-ID", 0});
      row += "\n  server subject: " + Text(*object, kPopSubjectSvr, {n});
      row += "\n  server header item: " + Text(*object, kPopHeaderItemSvr, {n, "Subject", 0});
      EXPECT_FALSE(Text(*object, kPopMsgId, {n}).empty()) << server << " " << n;
      snap.rows.push_back(row);
    }
    object->Action(kPop3Disconnect);
    EXPECT_TRUE(WaitIdle(*object, kWaitMs));
    return snap;
  }

  void ExpectSame(const Snapshot& pop3, const Snapshot& imap, const std::string& what) {
    EXPECT_GT(pop3.count, 0) << what;
    EXPECT_EQ(imap.count, pop3.count) << what;
    EXPECT_EQ(imap.total, pop3.total) << what;
    ASSERT_EQ(imap.rows.size(), pop3.rows.size()) << what;
    for (size_t i = 0; i < pop3.rows.size(); ++i) {
      EXPECT_EQ(imap.rows[i], pop3.rows[i]) << what << ", message " << i + 1;
    }
  }

  std::string plainDir_, tlsDir_;
};

TEST_P(ImapMailboxTest, EveryRoutineGivesWhatPop3Gives) {
  const Snapshot pop3 = Read("127.0.0.1", PortIn(plainDir_, "port"));
  const Snapshot imap = Read("imap://127.0.0.1", PortIn(plainDir_, "imap_port"));
  ExpectSame(pop3, imap, "imap://");
  // The port may come with the text.
  const Snapshot withPort =
      Read("imap://127.0.0.1:" + std::to_string(PortIn(plainDir_, "imap_port")) + "/INBOX", 0);
  EXPECT_EQ(withPort.count, pop3.count);
}

TEST_P(ImapMailboxTest, OverTls) {
  if (tlsDir_.empty()) GTEST_SKIP() << "IMAP_TLS_SERVER_DIR is not set";
  const Snapshot pop3 = Read("pop3s://localhost", PortIn(tlsDir_, "pop3s_port"));
  ExpectSame(pop3, Read("imaps://localhost", PortIn(tlsDir_, "imaps_port")), "imaps://");
  ExpectSame(pop3, Read("imap+starttls://localhost", PortIn(tlsDir_, "imap_port")),
             "imap+starttls://");
}

// A folder whose name is beyond ASCII, percent-encoded in UTF-8.
TEST_P(ImapMailboxTest, FolderWithANameBeyondAscii) {
  auto object = Connected("imap://127.0.0.1/%C3%9Cbersicht", PortIn(plainDir_, "imap_port"));
  ASSERT_EQ(object->Condition(kPop3Connected), 1);
  EXPECT_EQ(Number(*object, kPopNMails), 2);
  object->Action(kPop3Retrieve, {2});
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  EXPECT_EQ(object->Condition(kMailReceived, {2}), 1);
  EXPECT_FALSE(Text(*object, kPopSubject, {2}).empty());
  // The same folder named in the application's code page, where it can
  // hold the letter.
  bool lossy = true;
  const std::string name = platform::Utf8ToSystem("\xC3\x9C" "bersicht", &lossy);
  if (!lossy) {
    auto direct = Connected("imap://127.0.0.1/" + name, PortIn(plainDir_, "imap_port"));
    EXPECT_EQ(Number(*direct, kPopNMails), 2);
  }
  // A folder that does not exist fails the connect.
  auto missing = Connected("imap://127.0.0.1/No%20such%20folder", PortIn(plainDir_, "imap_port"));
  EXPECT_EQ(missing->Condition(kPop3Connected), 0);
}

// Marks are taken back by the disconnect action and committed when the
// object is destroyed, exactly for the marked messages.
TEST_P(ImapMailboxTest, DeletionsCommitOnDestroyOnly) {
  const std::string suffix = GetParam() ? "1" : "0";
  const int port = PortIn(plainDir_, "imap_port");
  const std::string kept = "imap://127.0.0.1/Keep" + suffix;
  const std::string removed = "imap://127.0.0.1/Remove" + suffix;

  auto object = Connected(kept, port);
  ASSERT_EQ(Number(*object, kPopNMails), 3);
  object->Action(kPop3Delete, {2});
  object->Action(kPop3Disconnect);
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  object = Connected(kept, port);
  EXPECT_EQ(Number(*object, kPopNMails), 3) << "the disconnect takes the mark back";
  object.reset();

  // Each run of the program (the Windows code-page runs too) removes one
  // message of this folder.
  object = Connected(removed, port);
  const int before = Number(*object, kPopNMails);
  ASSERT_GE(before, 3);
  std::vector<std::string> subjects;
  for (int n : {1, 3}) {
    object->Action(kPop3Retrieve, {n});
    ASSERT_TRUE(WaitIdle(*object, kWaitMs));
    subjects.push_back(Text(*object, kPopSubject, {n}));
  }
  object->Action(kPop3Delete, {2});
  ASSERT_TRUE(WaitIdle(*object, kWaitMs));
  object.reset();  // destruction commits the mark
  object = Connected(removed, port);
  ASSERT_EQ(Number(*object, kPopNMails), before - 1);
  for (int n : {1, 2}) {
    object->Action(kPop3Retrieve, {n});
    ASSERT_TRUE(WaitIdle(*object, kWaitMs));
    EXPECT_EQ(Text(*object, kPopSubject, {n}), subjects[static_cast<size_t>(n - 1)]);
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, ImapMailboxTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("WorkersOn") : std::string("WorkersOff");
                         });

}  // namespace
}  // namespace email_test
