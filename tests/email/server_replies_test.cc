// Server replies as the routines see them, on the host's thread and on
// workers: an SMTP reply without a code fails its step, a one-line -ERR to
// RETR or TOP ends the read at once, a completed retrieve counts every byte
// of its reply, and a message keeps the Message-ID it was saved and sent
// with.
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/email/email_routines.h"
#include "tests/email/fake_mail_servers.h"

namespace email_test {
namespace {

constexpr uint32_t kWaitMs = 30000;

std::string LogPath(const char* name) {
  const std::string path = ::testing::TempDir() + name;
  std::remove(path.c_str());
  return path;
}

void Compose(host::Object& object) {
  object.Action(kCreateMessage, {0, 0, ""});
  object.Action(kSetFrom, {"me@example.org"});
  object.Action(kSetTo, {"ann@example.org"});
  object.Action(kSetSubject, {"Replies"});
  object.Action(kAddBodyText, {"text"});
}

// "hello there" in place of the reply to each step: the step fails with
// code 0, the text in the history and the log. Only MAIL and RCPT passed
// before (the code of the previous reply was kept).
TEST(SmtpReplyRoutinesTest, AReplyWithoutACodeFailsEveryStep) {
  struct Case {
    const char* step;   // the reply replaced
    bool connected;     // after the connect
    const char* reply;  // what the server says there
    bool sent;
  };
  const Case cases[] = {
      {"greeting", false, "hello there\r\n", false},
      {"HELO", false, "hello there\r\n", false},
      {"MAIL", true, "hello there\r\n", false},
      {"RCPT", true, "hello there\r\n", false},
      {"DATA", true, "hello there\r\n", false},
      {".", true, "hello there\r\n", false},
      {"MAIL", true, "250 fine\r\n", true},
  };
  for (bool threads : {false, true}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.step) + (threads ? " on a worker" : "");
      SmtpScript script;
      script.replies[c.step] = c.reply;
      auto server = StartSmtp(script);
      const std::string logPath = LogPath("smtp_reply_routines.log");
      auto object = NewObject(threads, logPath);
      object->Action(kSmtpConnect, {"127.0.0.1", 0, "", "", server->port(), ""});
      ASSERT_TRUE(WaitIdle(*object, kWaitMs));
      ASSERT_EQ(object->Condition(kSmtpConnected), c.connected ? 1 : 0) << what;
      if (c.connected) {
        Compose(*object);
        object->Action(kSendMessage);
        ASSERT_TRUE(WaitIdle(*object, kWaitMs));
        EXPECT_EQ(object->Condition(kMessageSent), c.sent ? 1 : 0) << what;
      }
      const bool refused = !c.sent;
      if (!c.connected) {  // the QUIT after the failed connect is not recorded
        EXPECT_EQ(Number(*object, kSmtpLastResponseCode), 0) << what;
        EXPECT_EQ(Text(*object, kSmtpResponseNo, {0}), "hello there") << what;
      } else {
        EXPECT_EQ(Number(*object, kSmtpLastResponseCode), refused ? 0 : 250) << what;
        if (refused) {
          EXPECT_EQ(Text(*object, kSmtpResponseNo, {0}), "hello there") << what;
        }
      }
      const bool logged = ReadFile(logPath).find(
                              "The SMTP server's reply has no reply code: hello there") !=
                          std::string::npos;
      EXPECT_EQ(logged, refused) << what;
      object.reset();  // leaves the server before the server goes
    }
  }
}

// A lone "-ERR" line answers RETR or TOP: the read ends there (no time-out:
// the reply without its CR LF is in the history, the RETR failure logged as
// a refusal), nothing of it is left for the next command, and the next
// retrieve works.
TEST(Pop3ReplyRoutinesTest, ALoneErrorLineEndsTheRead) {
  struct Case {
    const char* what;
    int refuseRetrieve, refuseTop;
    const char* log;
  };
  const Case cases[] = {
      {"RETR", 1, 0, "POP3 server did not respond correctly to the RETR response\n"},
      {"TOP", 0, 1, "Error retrieving the RETR response\n"},
  };
  for (bool threads : {false, true}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + (threads ? " on a worker" : "");
      Pop3Script script;
      script.messages = {SmallMessage("first"), SmallMessage("second")};
      script.refuseRetrieve = c.refuseRetrieve;
      script.refuseTop = c.refuseTop;
      auto server = StartPop3(script);
      const std::string logPath = LogPath("pop3_reply_routines.log");
      auto object = NewObject(threads, logPath);
      object->Action(kPop3Connect, {"127.0.0.1", "user", "secret", server->port()});
      ASSERT_TRUE(WaitIdle(*object, kWaitMs));
      ASSERT_EQ(object->Condition(kPop3Connected), 1) << what;
      ASSERT_EQ(ReadFile(logPath), "") << what;
      if (c.refuseRetrieve) {
        object->Action(kPop3Retrieve, {1});
        ASSERT_TRUE(WaitIdle(*object, kWaitMs));
        EXPECT_EQ(object->Condition(kMailReceived, {1}), 0) << what;
      } else {
        EXPECT_EQ(Text(*object, kPopSubjectSvr, {1}), "") << what;
      }
      EXPECT_EQ(Text(*object, kPopResponseNo, {0}), "-ERR no such message") << what;
      EXPECT_EQ(test_support::WithoutTimeStamps(ReadFile(logPath)), c.log) << what;
      object->Action(kPop3Retrieve, {2});
      ASSERT_TRUE(WaitIdle(*object, kWaitMs));
      EXPECT_EQ(object->Condition(kMailReceived, {2}), 1) << what;
      EXPECT_EQ(Text(*object, kPopSubject, {2}), "second") << what;
      object.reset();
    }
  }
}

// After a completed retrieve the progress is the whole reply: status line,
// message and terminator, however fast it came.
TEST(Pop3ReplyRoutinesTest, ACompletedRetrieveCountsItsWholeReply) {
  const std::vector<std::string> bodies = {"short\r\n", std::string(300000, 'b') + "\r\n"};
  for (bool threads : {false, true}) {
    for (const std::string& body : bodies) {
      const std::string what = std::to_string(body.size()) + (threads ? " on a worker" : "");
      Pop3Script script;
      script.messages = {SmallMessage("counted", body)};
      auto server = StartPop3(script);
      auto object = NewObject(threads);
      object->Action(kPop3Connect, {"127.0.0.1", "user", "secret", server->port()});
      ASSERT_TRUE(WaitIdle(*object, kWaitMs));
      object->Action(kPop3Retrieve, {1});
      ASSERT_TRUE(WaitIdle(*object, kWaitMs));
      ASSERT_EQ(object->Condition(kMailReceived, {1}), 1) << what;
      const size_t reply = std::string("+OK message follows\r\n").size() +
                           script.messages[0].size() + std::string(".\r\n").size();
      EXPECT_EQ(Number(*object, kPopBytesReceived), static_cast<int>(reply)) << what;
      object.reset();
    }
  }
}

// The identifier between "Message-ID: " and the line end of `text`.
std::string MessageIdOf(const std::string& text) {
  size_t at = text.find("\r\nMessage-ID: ");
  if (at == std::string::npos) return "";
  at += 14;
  return text.substr(at, text.find("\r\n", at) - at);
}

// What a saved file shows is what every send of the same message carries;
// a new message gets a new identifier.
TEST(SmtpReplyRoutinesTest, TheSavedMessageIdIsTheSentOne) {
  for (bool threads : {false, true}) {
    SmtpScript script;
    auto server = StartSmtp(script);
    auto object = NewObject(threads);
    object->Action(kSmtpConnect, {"127.0.0.1", 0, "", "", server->port(), ""});
    ASSERT_TRUE(WaitIdle(*object, kWaitMs));
    Compose(*object);
    const std::string path = ::testing::TempDir() + "sent-id.eml";
    object->Action(kSaveMessage, {path});
    const std::string saved = MessageIdOf(ReadFile(path));
    ASSERT_FALSE(saved.empty()) << threads;
    for (int send = 0; send < 2; ++send) {
      object->Action(kSendMessage);
      ASSERT_TRUE(WaitIdle(*object, kWaitMs));
    }
    Compose(*object);
    object->Action(kSendMessage);
    ASSERT_TRUE(WaitIdle(*object, kWaitMs));
    const std::vector<std::string> contents = script.contents->Lines();
    ASSERT_EQ(contents.size(), 3u) << threads;
    EXPECT_EQ(MessageIdOf(contents[0]), saved) << threads;
    EXPECT_EQ(MessageIdOf(contents[1]), saved) << threads;
    EXPECT_NE(MessageIdOf(contents[2]), saved) << threads;
    EXPECT_FALSE(MessageIdOf(contents[2]).empty()) << threads;
    object.reset();
  }
}

}  // namespace
}  // namespace email_test
