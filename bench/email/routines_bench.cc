// Sending and retrieving through the email plug-in's routines in our host,
// as an application does it, and the same work through the session classes
// alone, for the comparison.
//
//   routines_bench smtp PORT COUNT threads|direct   COUNT small messages over one SMTP connection
//   routines_bench pop3 PORT COUNT threads|direct   messages 1..COUNT retrieved over one POP3 login
//   routines_bench session-smtp PORT COUNT          the same through SmtpSession alone
//   routines_bench session-pop3 PORT COUNT          the same through Pop3Session alone
//
// With workers ("threads") the host polls the conditions every millisecond.
// Prints a description line and "RATE <messages per second>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "email/base/debug_log.h"
#include "email/pop3/mail_content.h"
#include "email/pop3/pop3_session.h"
#include "email/smtp/smtp_message.h"
#include "email/smtp/smtp_session.h"
#include "host/host.h"
#include "platform/platform.h"

namespace {

const char kBody[] =
    "A small benchmark message.\nIt has a few lines of text.\n.One begins with a dot.\n";

int Fail(const char* what) {
  std::fprintf(stderr, "failed: %s\n", what);
  return 1;
}

void Report(const char* what, int count, uint32_t startTicks) {
  double seconds = (platform::TickCount() - startTicks) / 1000.0;
  if (seconds <= 0) seconds = 0.001;
  std::printf("%s: %d messages in %.3f s\nRATE %.1f\n", what, count, seconds, count / seconds);
}

// Polls `condition` every millisecond until it is false (the threads-running
// condition) or true.
void PollWhile(host::Object& object, int condition) {
  while (object.Condition(condition) != 0) platform::SleepMs(1);
}

void Compose(host::Object& object) {
  object.Action(20, {1, 0, ""});
  object.Action(15, {"sender@example.test"});
  object.Action(11, {"receiver@example.test"});
  object.Action(16, {"Benchmark"});
  object.Action(27, {kBody});
}

int RoutinesSmtp(int port, int count, bool threads) {
  host::Plugin plugin(host::PluginPath("email"));
  auto object = plugin.CreateObject(host::EmailSettings(threads));
  object->Action(31, {0});
  object->Action(8, {"127.0.0.1", 0, "", "", port, ""});
  PollWhile(*object, 10);
  if (object->Condition(1) == 0) return Fail("SMTP connect");
  Compose(*object);
  uint32_t start = platform::TickCount();
  for (int i = 0; i < count; ++i) {
    object->Action(26);
    PollWhile(*object, 10);
    if (object->Condition(3) == 0) return Fail("send");
  }
  Report(threads ? "routines, workers on" : "routines, host's thread", count, start);
  object->Action(9);
  return 0;
}

int RoutinesPop3(int port, int count, bool threads) {
  host::Plugin plugin(host::PluginPath("email"));
  auto object = plugin.CreateObject(host::EmailSettings(threads));
  object->Action(31, {0});
  object->Action(0, {"127.0.0.1", "tester", "secret", port});
  PollWhile(*object, 10);
  if (object->Condition(0) == 0) return Fail("POP3 connect");
  uint32_t start = platform::TickCount();
  for (int n = 1; n <= count; ++n) {
    object->Action(3, {n});
    PollWhile(*object, 10);
    if (object->Condition(2, {n}) == 0) return Fail("retrieve");
  }
  Report(threads ? "routines, workers on" : "routines, host's thread", count, start);
  object->Action(1);
  PollWhile(*object, 10);
  return 0;
}

int SessionSmtp(int port, int count) {
  uint16_t granted = 0;
  platform::StartSockets(0x0101, &granted);
  email::DebugLog::SetEnabled(0);
  email::SmtpSession session;
  if (!session.Connect("127.0.0.1", email::kAuthNone, "", "", static_cast<uint16_t>(port), "")) {
    return Fail("SMTP connect");
  }
  email::SmtpMessage message;
  message.SetMime(1);
  message.SetCharset("iso-8859-1");
  message.SetFrom("sender@example.test");
  message.AddRecipients("receiver@example.test", email::kRecipientTo);
  message.SetSubject("Benchmark");
  message.AddText(kBody);
  uint32_t start = platform::TickCount();
  for (int i = 0; i < count; ++i) {
    if (!session.SendMessage(message)) return Fail("send");
  }
  Report("SmtpSession alone", count, start);
  session.Disconnect();
  return 0;
}

int SessionPop3(int port, int count) {
  uint16_t granted = 0;
  platform::StartSockets(0x0101, &granted);
  email::DebugLog::SetEnabled(0);
  email::Pop3Session session;
  if (!session.Connect("127.0.0.1", "tester", "secret", port)) return Fail("POP3 connect");
  session.Noop();
  int32_t messages = 0, total = 0;
  session.Stat(&messages, &total);
  uint32_t start = platform::TickCount();
  for (int n = 1; n <= count; ++n) {
    email::MailContent content;
    if (!session.Retrieve(n, &content)) return Fail("retrieve");
  }
  Report("Pop3Session alone", count, start);
  session.Reset();
  session.Disconnect();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Fail("usage: routines_bench smtp|pop3|session-smtp|session-pop3 PORT COUNT");
  std::string mode = argv[1];
  int port = std::atoi(argv[2]);
  int count = std::atoi(argv[3]);
  bool threads = argc > 4 && std::strcmp(argv[4], "threads") == 0;
  if (mode == "smtp") return RoutinesSmtp(port, count, threads);
  if (mode == "pop3") return RoutinesPop3(port, count, threads);
  if (mode == "session-smtp") return SessionSmtp(port, count);
  if (mode == "session-pop3") return SessionPop3(port, count);
  return Fail("unknown mode");
}
