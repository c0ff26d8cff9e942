// Failures inside the email routines and workers: std::bad_alloc and
// std::length_error thrown deep inside each family of work (the sockets of
// both protocols, the composer, the received mail's reader), with threads
// off and on. Nothing reaches the host, the failure is one log line, a
// session whose conversation was cut is closed, and the object keeps
// working once the fault is gone.
#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "tests/email/email_routines.h"
#include "tests/email/fake_mail_servers.h"

namespace email_test {
namespace {

// Upper limit for each wait on workers. It is far above what a loopback exchange needs, so
// reaching it means a hang and not a slow machine.
constexpr uint32_t kWaitMs = 30000;
// Values for the first argument of FaultSwitch, which selects where the exceptions are thrown.
// They start at 1 because the tests pass 0 there to switch the faults off.
enum Site { kSocket = 1, kCompose = 2, kMailContent = 3 };

struct Servers {
  std::unique_ptr<test_support::LoopbackServer> smtp;
  std::unique_ptr<test_support::LoopbackServer> pop3;
};

// Asserts nothing, because the same helper is the armed run of a case, where the connect has to
// fail, and the retry in its check, where it has to work. The callers test the condition
// afterwards.
void ConnectSmtp(host::Object& o, const Servers& s) {
  o.Action(kSmtpConnect, {"127.0.0.1", 0, "", "", s.smtp->port(), ""});
  WaitIdle(o, kWaitMs);
}
void ConnectPop3(host::Object& o, const Servers& s) {
  o.Action(kPop3Connect, {"127.0.0.1", "user", "secret", s.pop3->port()});
  WaitIdle(o, kWaitMs);
}
void Compose(host::Object& o) {
  o.Action(kCreateMessage, {1, 0, ""});
  o.Action(kSetFrom, {"me@example.org"});
  o.Action(kSetTo, {"Ann <ann@example.org>"});
  o.Action(kAddBodyText, {"Hello"});
}
// The unnamed second parameter gives this the signature of Case::run, so the table can hold it
// directly; its default lets a check write Send(o).
void Send(host::Object& o, const Servers& = Servers()) {
  o.Action(kSendMessage);
  WaitIdle(o, kWaitMs);
}
void Retrieve(host::Object& o, const Servers& = Servers()) {
  o.Action(kPop3Retrieve, {1});
  WaitIdle(o, kWaitMs);
}

// One row of the table. On a fresh object the test calls before (unless null), arms the fault,
// calls run, disarms and calls check, which uses the object again to show that it still works.
struct Case {
  const char* name;
  uint32_t site;
  std::function<void(host::Object&, const Servers&)> before;  // unarmed
  std::function<void(host::Object&, const Servers&)> run;     // armed
  std::function<void(host::Object&, const Servers&)> check;   // disarmed again
  const char* stopped;  // the log's words (the barrier's) when the host's thread ran it
  bool worker;          // with threads on, a worker runs it
};

const Case kCases[] = {
    {"SMTP connect", kSocket, nullptr, ConnectSmtp,
     [](host::Object& o, const Servers& s) {
       EXPECT_EQ(0, o.Condition(kSmtpConnected));
       ConnectSmtp(o, s);
       EXPECT_EQ(1, o.Condition(kSmtpConnected));
     },
     "stopped action 8", true},
    {"POP3 connect", kSocket, nullptr, ConnectPop3,
     [](host::Object& o, const Servers& s) {
       EXPECT_EQ(0, o.Condition(kPop3Connected));
       ConnectPop3(o, s);
       EXPECT_EQ(1, o.Condition(kPop3Connected));
       EXPECT_EQ(1, Number(o, kPopNMails));
     },
     "stopped action 0", true},
    {"send", kSocket,
     [](host::Object& o, const Servers& s) {
       ConnectSmtp(o, s);
       Compose(o);
     },
     Send,
     [](host::Object& o, const Servers& s) {
       EXPECT_EQ(0, o.Condition(kMessageSent));
       EXPECT_EQ(0, o.Condition(kSmtpConnected));  // nothing more is said on it
       // The failed send closed the session, so a new connect comes first. Compose is not
       // repeated: the message built in before must have survived the failure.
       ConnectSmtp(o, s);
       Send(o);
       EXPECT_EQ(1, o.Condition(kMessageSent));
     },
     "stopped action 26", true},
    {"recipients", kCompose, [](host::Object& o, const Servers&) { Compose(o); },
     [](host::Object& o, const Servers&) { o.Action(kSetCc, {"Bob <bob@example.org>"}); },
     [](host::Object& o, const Servers&) {
       // The failed call must leave no half-built Cc list; Compose sets no Cc, so the count is
       // still 0.
       EXPECT_EQ(0, Number(o, kNRecipientsCc));
       o.Action(kSetCc, {"Bob <bob@example.org>"});
       EXPECT_EQ("bob@example.org", Text(o, kAddressCc, {0}));
     },
     "stopped action 21", false},
    {"retrieve", kMailContent, ConnectPop3, Retrieve,
     [](host::Object& o, const Servers& s) {
       EXPECT_EQ(0, o.Condition(kMailReceived, {1}));
       // This fault strikes while the mail's content is handled and not in the socket, so the
       // session may or may not still stand. Both outcomes are accepted.
       if (o.Condition(kPop3Connected) == 0) ConnectPop3(o, s);
       Retrieve(o);
       EXPECT_EQ("faulty", Text(o, kPopSubject, {1}));
     },
     "stopped action 3", true},
    {"delete", kSocket, ConnectPop3,
     [](host::Object& o, const Servers&) {
       o.Action(kPop3Delete, {1});
       WaitIdle(o, kWaitMs);
     },
     [](host::Object& o, const Servers& s) {
       EXPECT_EQ(0, o.Condition(kPop3Connected));  // nothing more is said on it
       ConnectPop3(o, s);
       EXPECT_EQ(1, Number(o, kPopNMails));
     },
     "stopped action 2", true},
    {"save the message", kCompose, [](host::Object& o, const Servers&) { Compose(o); },
     [](host::Object& o, const Servers&) { o.Action(kSaveMessage, {"fault_test_saved.eml"}); },
     [](host::Object& o, const Servers&) {
       // An empty result stands for no usable file here. The test removes this file before each
       // case, so the output of an earlier pass cannot interfere.
       EXPECT_EQ("", ReadFile("fault_test_saved.eml"));
       o.Action(kSaveMessage, {"fault_test_saved.eml"});
       EXPECT_NE(std::string::npos, ReadFile("fault_test_saved.eml").find("Hello"));
     },
     "A file exception occured while trying to save the message to file fault_test_saved.eml",
     false},
    {"load a mail file", kMailContent,
     [](host::Object&, const Servers&) {
       ASSERT_TRUE(WriteFile("fault_test_disk.eml", SmallMessage("on disk")));
     },
     [](host::Object& o, const Servers&) { o.Action(kLoadDiskMail, {"fault_test_disk.eml"}); },
     [](host::Object& o, const Servers&) {
       EXPECT_EQ("", Text(o, kDskSubject));
       o.Action(kLoadDiskMail, {"fault_test_disk.eml"});
       EXPECT_EQ("on disk", Text(o, kDskSubject));
     },
     "stopped action 35", false},
    {"header expression", kMailContent,
     [](host::Object& o, const Servers& s) {
       ConnectPop3(o, s);
       Retrieve(o);
     },
     [](host::Object& o, const Servers&) {
       // The value is checked inside the armed run because it is what the host receives at the
       // moment of failure: a real, empty text, not a null one.
       host::Value v = o.Expression(kPopSubject, {1});
       EXPECT_TRUE(v.isText);
       EXPECT_FALSE(v.nullText);
       EXPECT_EQ("", v.text);
     },
     [](host::Object& o, const Servers&) { EXPECT_EQ("faulty", Text(o, kPopSubject, {1})); },
     "stopped expression 9", false},
};

// Nine cases run with threads off and on and with both exception kinds, 36 runs in all, each with
// its own servers, object and emptied log.
TEST(EmailFaultTest, FailuresInsideRoutinesAndWorkersNeverReachTheHost) {
  for (bool threads : {false, true}) {
    for (uint32_t kind : {0u, 1u}) {
      for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + (threads ? ", threads on" : ", threads off") +
                     (kind == 0 ? ", bad_alloc" : ", length_error"));
        SmtpScript smtpScript;
        Pop3Script pop3Script;
        pop3Script.messages = {SmallMessage("faulty")};
        Servers servers{StartSmtp(smtpScript, 3), StartPop3(pop3Script, 3)};
        std::string log = std::string("fault_test_") + c.name + ".log";
        // The log's name depends on the case alone, so the four passes of a case share it. Without
        // this removal, words left by an earlier pass could satisfy the search at the end.
        std::remove(log.c_str());
        std::remove("fault_test_saved.eml");
        {
          // The inner scope destroys the object before the log is read and while the servers are
          // still there to take its goodbyes.
          auto object = NewObject(threads, log);
          if (c.before) c.before(*object, servers);
          // Armed only after the preparation, which has to succeed. The last argument picks the
          // exception: 0 for bad_alloc, 1 for length_error.
          EmailPlugin().FaultSwitch(c.site, 0, 1000000, kind);
          c.run(*object, servers);
          // This call also disarms, so it must stand before the check. A result of 0 would mean
          // that the case passed without meeting a fault.
          EXPECT_GT(EmailPlugin().FaultSwitch(0, 0, 0, 0), 0u);  // the fault point was reached
          c.check(*object, servers);
        }
        std::string written = ReadFile(log);
        // With threads on, "send" must log the worker's line, while "recipients" still logs
        // "stopped action 21" because it runs on the host's thread in both modes.
        bool onWorker = threads && c.worker;
        EXPECT_NE(std::string::npos,
                  written.find(onWorker ? "A worker thread stopped on an unexpected error"
                                        : c.stopped))
            << written;
      }
    }
  }
}

// Destroying an object whose sessions still stand closes them: the goodbye
// each sends may fail too, and the sessions' destructors keep that to
// themselves (nothing is logged by the barrier, nothing reaches the host).
TEST(EmailFaultTest, DestroyingAnObjectWhoseGoodbyesFailReturns) {
  for (bool threads : {false, true}) {
    for (uint32_t kind : {0u, 1u}) {
      SCOPED_TRACE(std::string(threads ? "threads on" : "threads off") +
                   (kind == 0 ? ", bad_alloc" : ", length_error"));
      SmtpScript smtpScript;
      Pop3Script pop3Script;
      Servers servers{StartSmtp(smtpScript, 1), StartPop3(pop3Script, 1)};
      const std::string log = "fault_test_destroy.log";
      std::remove(log.c_str());
      auto object = NewObject(threads, log);
      ConnectSmtp(*object, servers);
      ConnectPop3(*object, servers);
      // Both sessions must stand before the fault is armed; otherwise the destruction would have
      // no goodbye to fail.
      ASSERT_EQ(1, object->Condition(kSmtpConnected));
      ASSERT_EQ(1, object->Condition(kPop3Connected));
      EmailPlugin().FaultSwitch(kSocket, 0, 1000000, kind);
      // Returning from here is the main point of the test: an exception that escaped a destructor
      // would normally end the process.
      object.reset();
      EXPECT_GT(EmailPlugin().FaultSwitch(0, 0, 0, 0), 0u);  // a goodbye was tried
      EXPECT_EQ(std::string::npos, ReadFile(log).find("An unexpected error")) << ReadFile(log);
    }
  }
}

}  // namespace
}  // namespace email_test
