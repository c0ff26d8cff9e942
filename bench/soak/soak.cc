// The soak run: send and retrieve rounds through the email plug-in with
// worker threads on, against real servers, for a fixed time, sampling the
// process's memory, descriptors and threads. Not a test: tools/soak starts
// the servers and runs it by hand.
//
// Each round: SMTP connect, send one small message, disconnect; POP3
// connect, retrieve message 1 and read its subject, delete every message;
// then a pause. The POP3 connection stays until the next round's connect,
// which ends it with QUIT alone and so has the server remove the deleted
// messages (the disconnect action sends RSET first, which would withdraw
// the deletions and let the mailbox grow by one message a round). Every
// `sample` seconds one line goes to stdout (mails: the mailbox's count at
// the last connect, which stays 1 while deletions take effect):
//   seconds rounds failures rss_kb peak_kb descriptors threads mails
//
// Usage: soak SMTP_PORT SMTP_USER SMTP_PASSWORD POP3_PORT POP3_USER
//             POP3_PASSWORD SECONDS PAUSE_MS SAMPLE_SECONDS
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/email/email_routines.h"

namespace {

using namespace email_test;

constexpr uint32_t kStepMs = 20000;

struct Sample {
  long rssKb = 0, peakKb = 0, threads = 0, descriptors = 0;
};

Sample TakeSample() {
  Sample s;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") status >> s.rssKb;
    if (key == "VmHWM:") status >> s.peakKb;
    if (key == "Threads:") status >> s.threads;
  }
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++s.descriptors;
    closedir(dir);
    s.descriptors -= 3;  // ".", ".." and the folder itself
  }
  return s;
}

struct Settings {
  int smtpPort;
  std::string smtpUser, smtpPassword;
  int pop3Port;
  std::string pop3User, pop3Password;
};

bool Round(host::Object& o, const Settings& s, int n, int32_t* mails) {
  o.Action(kSmtpConnect, {"127.0.0.1", 1, s.smtpUser, s.smtpPassword, s.smtpPort, ""});
  if (!PollUntil([&] { return o.Condition(kThreadsRunning) == 0; }, kStepMs) ||
      o.Condition(kSmtpConnected) == 0) {
    return false;
  }
  o.Action(kCreateMessage, {1, 0, ""});
  o.Action(kSetFrom, {"soak@example.org"});
  o.Action(kSetTo, {"Ann <ann@example.org>"});
  o.Action(kSetSubject, {"Soak round " + std::to_string(n)});
  o.Action(kAddBodyText, {"Round " + std::to_string(n) + "\n.dot line\n"});
  o.Action(kSendMessage);
  bool sent = PollUntil([&] { return o.Condition(kThreadsRunning) == 0; }, kStepMs) &&
              o.Condition(kMessageSent) != 0;
  o.Action(kSmtpDisconnect);
  if (!sent) return false;
  o.Action(kPop3Connect, {"127.0.0.1", s.pop3User, s.pop3Password, s.pop3Port});
  if (!PollUntil([&] { return o.Condition(kThreadsRunning) == 0; }, kStepMs) ||
      o.Condition(kPop3Connected) == 0) {
    return false;
  }
  int32_t count = Number(o, kPopNMails);
  *mails = count;
  bool fetched = true;
  if (count > 0) {
    o.Action(kPop3Retrieve, {1});
    fetched = PollUntil([&] { return o.Condition(kThreadsRunning) == 0; }, kStepMs) &&
              o.Condition(kMailReceived, {1}) != 0 &&
              Text(o, kPopSubject, {1}).rfind("Soak round ", 0) == 0;
    for (int32_t m = 1; m <= count; ++m) o.Action(kPop3Delete, {m});
    PollUntil([&] { return o.Condition(kThreadsRunning) == 0; }, kStepMs);
  }
  o.Action(kFreeAllMails);
  return fetched;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr,
                 "usage: soak SMTP_PORT SMTP_USER SMTP_PASSWORD POP3_PORT POP3_USER "
                 "POP3_PASSWORD SECONDS PAUSE_MS SAMPLE_SECONDS\n");
    return 2;
  }
  Settings s{std::atoi(argv[1]), argv[2], argv[3], std::atoi(argv[4]), argv[5], argv[6]};
  const uint32_t seconds = static_cast<uint32_t>(std::atoi(argv[7]));
  const uint32_t pauseMs = static_cast<uint32_t>(std::atoi(argv[8]));
  const uint32_t sampleMs = static_cast<uint32_t>(std::atoi(argv[9])) * 1000;
  auto object = NewObject(true, "soak-debug.txt");
  std::printf("seconds rounds failures rss_kb peak_kb descriptors threads mails\n");
  const uint32_t start = platform::TickCount();
  uint32_t nextSample = 0;
  long rounds = 0, failures = 0;
  int32_t mails = 0;
  for (;;) {
    uint32_t elapsed = platform::TickCount() - start;
    if (elapsed >= nextSample) {
      Sample now = TakeSample();
      std::printf("%u %ld %ld %ld %ld %ld %ld %d\n", elapsed / 1000, rounds, failures, now.rssKb,
                  now.peakKb, now.descriptors, now.threads, static_cast<int>(mails));
      std::fflush(stdout);
      nextSample += sampleMs;
    }
    if (elapsed >= seconds * 1000) break;
    if (!Round(*object, s, static_cast<int>(rounds), &mails)) ++failures;
    ++rounds;
    platform::SleepMs(pauseMs);
  }
  object.reset();
  return failures == 0 ? 0 : 1;
}
