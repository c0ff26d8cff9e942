// Sends that must not reach the server half-done, through the routines: a
// plain message with a body line too long for SMTP is refused before its
// first command, and so is a message whose attached file is gone at send
// time (a save of it keeps the old file).
#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "tests/email/email_routines.h"
#include "tests/email/fake_mail_servers.h"

namespace email_test {
namespace {

// Checks that a message which cannot be sent whole is stopped before MAIL, and that the SMTP
// session outlives the refusal. Each round starts a scripted server and a new object, connects,
// composes, saves and sends, then compares the object's conditions with what the server recorded
// and with the debug log. A good message follows on the same connection. The rounds run with
// workers off and on.
constexpr uint32_t kWaitMs = 30000;

void Compose(host::Object& object, int mime, const std::string& body) {
  object.Action(kCreateMessage, {mime, 0, ""});
  object.Action(kSetFrom, {"me@example.org"});
  object.Action(kSetTo, {"ann@example.org"});
  object.Action(kSetSubject, {"Refusals"});
  object.Action(kAddBodyText, {body});
}

TEST(SendRefusalsTest, OverlongPlainLinesAreRefusedBeforeMail) {
  struct Case {
    int mime;
    std::string body;
    bool sent;
  };
  // The limit is 998 characters for a line without its CR LF: 999 is refused, and so is a line of
  // 2000 between two short ones. The third body is 1998 bytes long yet passes, as neither of its
  // lines goes beyond 998.
  const std::vector<Case> cases = {
      {0, std::string(999, 'x'), false},
      {0, "ok\n" + std::string(2000, 'x') + "\nok", false},
      {0, std::string(998, 'x') + "\r\n" + std::string(998, 'y'), true},
      {1, std::string(2000, 'x'), true},  // quoted-printable cuts it
  };
  for (bool threads : {false, true}) {
    for (const Case& c : cases) {
      SmtpScript script;
      auto server = StartSmtp(script);
      const std::string logPath = ::testing::TempDir() + "send_refusals.log";
      // An old log would carry the refusal of an earlier round into this one.
      std::remove(logPath.c_str());
      auto object = NewObject(threads, logPath);
      object->Action(kSmtpConnect, {"127.0.0.1", 0, "", "", server->port(), ""});
      ASSERT_TRUE(WaitIdle(*object, kWaitMs));
      Compose(*object, c.mime, c.body);
      const std::string saved = ::testing::TempDir() + "send_refusals.eml";
      object->Action(kSaveMessage, {saved});
      object->Action(kSendMessage);
      ASSERT_TRUE(WaitIdle(*object, kWaitMs));
      const std::string what = std::to_string(threads) + " " + std::to_string(c.body.size());
      EXPECT_EQ(object->Condition(kMessageSent), c.sent ? 1 : 0) << what;
      EXPECT_EQ(object->Condition(kSmtpConnected), 1) << what;
      // The transcripts are held by shared pointers, so the test reads here what the server
      // recorded. The check has to come before the second message, which adds a MAIL of its own.
      EXPECT_EQ(script.commands->Starting("MAIL").size(), c.sent ? 1u : 0u) << what;
      bool logged = ReadFile(logPath).find("longer than 998 characters") != std::string::npos;
      EXPECT_EQ(logged, !c.sent) << what;
      // The limit holds for the send alone: the save writes the long line uncut. The
      // quoted-printable case is left out because its line is cut in the file.
      if (c.mime == 0) {  // the saved file keeps the text as composed
        EXPECT_NE(ReadFile(saved).find(std::string(998, 'x')), std::string::npos) << what;
      }
      // The session is usable for the next message.
      Compose(*object, 0, "short");
      object->Action(kSendMessage);
      ASSERT_TRUE(WaitIdle(*object, kWaitMs));
      EXPECT_EQ(object->Condition(kMessageSent), 1) << what;
      object->Action(kSmtpDisconnect);
    }
  }
}

TEST(SendRefusalsTest, AnAttachmentGoneBeforeTheSendOrSaveStopsIt) {
  for (bool threads : {false, true}) {
    SCOPED_TRACE(threads ? "worker threads" : "host's thread");
    SmtpScript script;
    auto server = StartSmtp(script, 1);
    const std::string logPath = ::testing::TempDir() + "send_gone.log";
    std::remove(logPath.c_str());
    auto object = NewObject(threads, logPath);
    object->Action(kSmtpConnect, {"127.0.0.1", 0, "", "", server->port(), ""});
    ASSERT_TRUE(WaitIdle(*object, kWaitMs));
    ASSERT_EQ(object->Condition(kSmtpConnected), 1);
    const std::string path = ::testing::TempDir() + "send_gone.bin";
    const std::string saved = ::testing::TempDir() + "send_gone.eml";
    WriteFile(path, "soon gone");
    WriteFile(saved, "kept");
    Compose(*object, 1, "text");
    object->Action(kAddAttachments, {path});
    // The file goes away after it was attached, so the save and the send each have to notice that
    // it can no longer be read.
    std::remove(path.c_str());
    object->Action(kSaveMessage, {saved});
    EXPECT_EQ(ReadFile(saved), "kept");
    object->Action(kSendMessage);
    ASSERT_TRUE(WaitIdle(*object, kWaitMs));
    EXPECT_EQ(object->Condition(kMessageSent), 0);
    EXPECT_EQ(object->Condition(kSmtpConnected), 1);
    EXPECT_EQ(script.commands->Starting("MAIL").size(), 0u) << "nothing reached the server";
    // The whole log has to match: one line for the save, then one for the send, and nothing else.
    EXPECT_EQ(test_support::WithoutTimeStamps(ReadFile(logPath)),
              "The attached file " + path + " cannot be read, so the message was not saved\n"
              "The attached file " + path + " cannot be read, so the message was not sent\n");
    // The same connection takes the next message.
    Compose(*object, 1, "second");
    object->Action(kSendMessage);
    ASSERT_TRUE(WaitIdle(*object, kWaitMs));
    EXPECT_EQ(object->Condition(kMessageSent), 1);
    // One content in all: the refused message left none behind.
    ASSERT_EQ(script.contents->Lines().size(), 1u);
    EXPECT_NE(script.contents->Lines()[0].find("second"), std::string::npos);
    object->Action(kSmtpDisconnect);
    std::remove(saved.c_str());
  }
}

}  // namespace
}  // namespace email_test
