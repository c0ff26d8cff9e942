// Retrieval speed of Pop3Session against a POP3 server on loopback.
//
//   pop3_bench PORT USER PASSWORD big ROUNDS    RETR 1 ROUNDS times; prints
//                                               "RATE <MB/s>" of the best round
//   pop3_bench PORT USER PASSWORD small COUNT   RETR 1..COUNT one after the
//                                               other; "RATE <messages/s>"
//
// Each retrieval stores the message in a MailContent and scans it, as the
// email object's retrieve action does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/debug_log.h"
#include "email/pop3/mail_content.h"
#include "email/pop3/pop3_session.h"
#include "platform/platform.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int Fail(const char* what) {
  std::fprintf(stderr, "pop3_bench: %s failed (last error %u)\n", what,
               platform::GetLastErrorCode());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: pop3_bench PORT USER PASSWORD big|small N\n");
    return 2;
  }
  uint16_t granted;
  platform::StartSockets(0x0101, &granted);
  common::DebugLog::SetPath("/dev/stderr");
  const int port = std::atoi(argv[1]);
  const std::string mode = argv[4];
  const int n = std::atoi(argv[5]);
  email::Pop3Session session;
  session.SetTimeoutMs(10000);
  if (!session.Connect("127.0.0.1", argv[2], argv[3], port)) return Fail("login");
  int32_t size = 0;
  if (!session.MessageSize(1, &size)) return Fail("LIST");
  if (mode == "big") {
    double best = 1e30, slowest = 0;
    int32_t length = 0;
    for (int round = 0; round < n; ++round) {
      email::MailContent content;
      auto start = std::chrono::steady_clock::now();
      if (!session.Retrieve(1, &content)) return Fail("RETR");
      double seconds = Seconds(start);
      best = std::min(best, seconds);
      slowest = std::max(slowest, seconds);
      length = content.length();
    }
    std::printf("ours: RETR of a %.1f MB message, best of %d: %.3f s (slowest %.3f s)\n",
                length / 1e6, n, best, slowest);
    std::printf("RATE %.1f\n", length / 1e6 / best);
  } else {
    auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= n; ++i) {
      email::MailContent content;
      if (!session.Retrieve(i, &content)) return Fail("RETR");
    }
    double elapsed = Seconds(start);
    std::printf("ours: %d messages in %.3f s\n", n, elapsed);
    std::printf("RATE %.0f\n", n / elapsed);
  }
  session.Disconnect();
  return 0;
}
