// Sending and retrieving through the email plug-in's routines in our host,
// as an application does it, and the same work through the session classes
// alone, for the comparison.
//
//   routines_bench smtp PORT COUNT threads|direct   COUNT small messages over one SMTP connection
//   routines_bench pop3 PORT COUNT threads|direct   messages 1..COUNT retrieved over one POP3 login
//   routines_bench session-smtp PORT COUNT          the same through SmtpSession alone
//   routines_bench session-pop3 PORT COUNT          the same through Pop3Session alone, each
//                                                   message kept as the routines keep it
//   routines_bench batch-pop3 PORT COUNT threads|direct  retrieves of 1..COUNT issued in one
//                                                   frame, then waited for
//   routines_bench paired-smtp PORT COUNT           the routines (host's thread) and the
//   routines_bench paired-pop3 PORT COUNT           session, each over its own connection,
//                                                   taking turns in batches
//
// With workers ("threads") the host polls the conditions every millisecond.
// Prints a description line and "RATE <messages per second>"; the paired
// runs print one line per side and "PAIR <routines rate> <session rate>".
// Taking turns every few milliseconds, both sides of a paired run meet the
// same load on the machine and on the server, so that their ratio does not
// depend on which of two separate runs met a busier moment.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "common/debug_log.h"
#include "email/pop3/mail_content.h"
#include "email/pop3/pop3_session.h"
#include "email/smtp/smtp_message.h"
#include "email/smtp/smtp_session.h"
#include "host/host.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kBody[] =
    "A small benchmark message.\nIt has a few lines of text.\n.One begins with a dot.\n";
// Messages per turn of a paired run (a few milliseconds of work).
constexpr int kTurn = 25;

int Fail(const char* what) {
  std::fprintf(stderr, "failed: %s\n", what);
  return 1;
}

// One way of sending or retrieving, connected by its constructor.
class Side {
 public:
  virtual ~Side() = default;
  virtual const char* name() const = 0;
  virtual bool connected() = 0;
  // Sends a message (SMTP) or retrieves message n (POP3).
  virtual bool Step(int n) = 0;
};

// Polls `condition` every millisecond until it is false (the threads-running
// condition) or true.
void PollWhile(host::Object& object, int condition) {
  while (object.Condition(condition) != 0) platform::SleepMs(1);
}

class Routines : public Side {
 public:
  explicit Routines(bool threads)
      : threads_(threads), plugin_(host::PluginPath("email")),
        object_(plugin_.CreateObject(host::EmailSettings(threads))) {
    object_->Action(31, {0});
  }
  const char* name() const override {
    return threads_ ? "routines, workers on" : "routines, host's thread";
  }

 protected:
  host::Object& object() { return *object_; }

 private:
  bool threads_;
  host::Plugin plugin_;
  std::unique_ptr<host::Object> object_;
};

class RoutinesSmtp : public Routines {
 public:
  RoutinesSmtp(int port, bool threads) : Routines(threads) {
    object().Action(8, {"127.0.0.1", 0, "", "", port, ""});
    PollWhile(object(), 10);
    if (!connected()) return;
    object().Action(20, {1, 0, ""});
    object().Action(15, {"sender@example.test"});
    object().Action(11, {"receiver@example.test"});
    object().Action(16, {"Benchmark"});
    object().Action(27, {kBody});
  }
  ~RoutinesSmtp() override { object().Action(9); }
  bool connected() override { return object().Condition(1) != 0; }
  bool Step(int) override {
    object().Action(26);
    PollWhile(object(), 10);
    return object().Condition(3) != 0;
  }
};

class RoutinesPop3 : public Routines {
 public:
  RoutinesPop3(int port, bool threads) : Routines(threads) {
    object().Action(0, {"127.0.0.1", "tester", "secret", port});
    PollWhile(object(), 10);
  }
  ~RoutinesPop3() override {
    object().Action(1);
    PollWhile(object(), 10);
  }
  bool connected() override { return object().Condition(0) != 0; }
  bool Step(int n) override {
    object().Action(3, {n});
    PollWhile(object(), 10);
    return object().Condition(2, {n}) != 0;
  }
};

void StartSessions() {
  uint16_t granted = 0;
  platform::StartSockets(0x0101, &granted);
  common::DebugLog::SetEnabled(0);
}

class SessionSmtp : public Side {
 public:
  explicit SessionSmtp(int port) {
    StartSessions();
    connected_ =
        session_.Connect("127.0.0.1", email::kAuthNone, "", "", static_cast<uint16_t>(port), "");
    message_.SetMime(1);
    message_.SetCharset("iso-8859-1");
    message_.SetFrom("sender@example.test");
    message_.AddRecipients("receiver@example.test", email::kRecipientTo);
    message_.SetSubject("Benchmark");
    message_.AddText(kBody);
  }
  ~SessionSmtp() override { session_.Disconnect(); }
  const char* name() const override { return "SmtpSession alone"; }
  bool connected() override { return connected_; }
  bool Step(int) override { return session_.SendMessage(message_); }

 private:
  email::SmtpSession session_;
  email::SmtpMessage message_;
  bool connected_ = false;
};

class SessionPop3 : public Side {
 public:
  explicit SessionPop3(int port) {
    StartSessions();
    connected_ = session_.Connect("127.0.0.1", "tester", "secret", port);
    if (!connected_) return;
    session_.Noop();
    int32_t messages = 0, total = 0;
    session_.Stat(&messages, &total);
  }
  ~SessionPop3() override {
    session_.Reset();
    session_.Disconnect();
  }
  const char* name() const override { return "Pop3Session alone"; }
  bool connected() override { return connected_; }
  // Each message retrieved is kept, as the routines keep it in their mail
  // list for the application.
  bool Step(int n) override {
    kept_.emplace_back();
    return session_.Retrieve(n, &kept_.back());
  }

 private:
  email::Pop3Session session_;
  std::deque<email::MailContent> kept_;
  bool connected_ = false;
};

// Steps first..last (inclusive) and adds their time to *seconds.
bool Steps(Side& side, int first, int last, double* seconds) {
  Clock::time_point start = Clock::now();
  for (int n = first; n <= last; ++n) {
    if (!side.Step(n)) return false;
  }
  *seconds += std::chrono::duration<double>(Clock::now() - start).count();
  return true;
}

double Rate(const char* what, int count, double seconds) {
  if (seconds <= 0) seconds = 1e-6;
  std::printf("%s: %d messages in %.3f s\n", what, count, seconds);
  return count / seconds;
}

int RunOne(Side& side, int count) {
  if (!side.connected()) return Fail("connect");
  double seconds = 0;
  if (!Steps(side, 1, count, &seconds)) return Fail("message");
  std::printf("RATE %.1f\n", Rate(side.name(), count, seconds));
  return 0;
}

// Issues the retrieves of 1..count all at once, as an application does that
// hands a whole mailbox to the workers in one frame, and waits until the
// object is idle (polling every millisecond with workers on).
int RunBatch(int port, int count, bool threads) {
  host::Plugin plugin(host::PluginPath("email"));
  std::unique_ptr<host::Object> object = plugin.CreateObject(host::EmailSettings(threads));
  object->Action(31, {0});
  object->Action(0, {"127.0.0.1", "tester", "secret", port});
  PollWhile(*object, 10);
  if (object->Condition(0) == 0) return Fail("connect");
  Clock::time_point start = Clock::now();
  for (int n = 1; n <= count; ++n) object->Action(3, {n});
  PollWhile(*object, 10);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int n = 1; n <= count; ++n) {
    if (object->Condition(2, {n}) == 0) return Fail("message");
  }
  std::printf("RATE %.1f\n",
              Rate(threads ? "routines, all issued at once, workers on"
                           : "routines, all issued at once, host's thread",
                   count, seconds));
  object->Action(1);
  PollWhile(*object, 10);
  return 0;
}

// Both sides step through 1..count in turns of kTurn messages; which side
// goes first alternates, so that neither always meets the server's caches
// warmed by the other.
int RunPaired(Side& routines, Side& session, int count) {
  if (!routines.connected() || !session.connected()) return Fail("connect");
  double routinesSeconds = 0, sessionSeconds = 0;
  for (int first = 1, turn = 0; first <= count; first += kTurn, ++turn) {
    int last = first + kTurn - 1 < count ? first + kTurn - 1 : count;
    Side* order[2] = {&routines, &session};
    if (turn % 2 == 1) std::swap(order[0], order[1]);
    for (Side* side : order) {
      if (!Steps(*side, first, last, side == &routines ? &routinesSeconds : &sessionSeconds)) {
        return Fail("message");
      }
    }
  }
  double r = Rate(routines.name(), count, routinesSeconds);
  double s = Rate(session.name(), count, sessionSeconds);
  std::printf("PAIR %.1f %.1f\n", r, s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    return Fail("usage: routines_bench smtp|pop3|session-smtp|session-pop3|paired-smtp|"
                "paired-pop3|batch-pop3 PORT COUNT [threads|direct]");
  }
  std::string mode = argv[1];
  int port = std::atoi(argv[2]);
  int count = std::atoi(argv[3]);
  bool threads = argc > 4 && std::strcmp(argv[4], "threads") == 0;
  if (mode == "smtp") {
    RoutinesSmtp side(port, threads);
    return RunOne(side, count);
  }
  if (mode == "pop3") {
    RoutinesPop3 side(port, threads);
    return RunOne(side, count);
  }
  if (mode == "batch-pop3") return RunBatch(port, count, threads);
  if (mode == "session-smtp") {
    SessionSmtp side(port);
    return RunOne(side, count);
  }
  if (mode == "session-pop3") {
    SessionPop3 side(port);
    return RunOne(side, count);
  }
  if (mode == "paired-smtp") {
    RoutinesSmtp routines(port, false);
    SessionSmtp session(port);
    return RunPaired(routines, session, count);
  }
  if (mode == "paired-pop3") {
    RoutinesPop3 routines(port, false);
    SessionPop3 session(port);
    return RunPaired(routines, session, count);
  }
  return Fail("unknown mode");
}
