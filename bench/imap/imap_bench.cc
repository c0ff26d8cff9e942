// Our IMAP session over imaps:// against a local dovecot; prints "RATE".
//
//   imap_bench big PORT USER PASSWORD ROUNDS    message 1 (UID FETCH
//       BODY.PEEK[]) best of ROUNDS, megabytes (10^6 bytes) per second
//   imap_bench small PORT USER PASSWORD COUNT   messages 1..COUNT over one
//       session (connect, login and listing included), messages per second
//
// The certificate is checked as always: SSL_CERT_FILE names the authority.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/debug_log.h"
#include "email/imap/imap_session.h"
#include "email/pop3/mail_content.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int Fail(const char* what) {
  std::fprintf(stderr, "imap_bench: %s failed\n", what);
  return 1;
}

int Big(int port, const char* user, const char* password, int rounds) {
  email::ImapSession session;
  session.SetTimeoutMs(10000);
  if (!session.Connect("imaps://127.0.0.1", user, password, port)) return Fail("login");
  int32_t size = 0;
  if (!session.MessageSize(1, &size)) return Fail("listing");
  double best = 1e30;
  int32_t length = 0;
  for (int round = 0; round < rounds; ++round) {
    email::MailContent content;
    Clock::time_point start = Clock::now();
    if (!session.Retrieve(1, &content)) return Fail("fetch");
    best = std::min(best, Seconds(start));
    length = content.length();
  }
  session.Disconnect();
  std::printf("ours: UID FETCH of a %.1f MB message over imaps, best of %d: %.3f s\nRATE %.1f\n",
              length / 1e6, rounds, best, length / 1e6 / best);
  return 0;
}

// The whole session, as curl's and imaplib's figures are taken: connect,
// TLS, login, SELECT, the listing, every message, LOGOUT.
int Small(int port, const char* user, const char* password, int count) {
  Clock::time_point start = Clock::now();
  email::ImapSession session;
  session.SetTimeoutMs(10000);
  if (!session.Connect("imaps://127.0.0.1", user, password, port)) return Fail("login");
  for (int n = 1; n <= count; ++n) {
    email::MailContent content;
    if (!session.Retrieve(n, &content)) return Fail("fetch");
  }
  session.Disconnect();
  double seconds = Seconds(start);
  std::printf("ours: %d small messages over imaps in %.3f s (login included)\nRATE %.1f\n",
              count, seconds,
              count / seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t granted;
  platform::StartSockets(0x0101, &granted);
  common::DebugLog::SetPath("/dev/stderr");
  const char* mode = argc > 1 ? argv[1] : "";
  if (argc == 6 && std::strcmp(mode, "big") == 0)
    return Big(std::atoi(argv[2]), argv[3], argv[4], std::atoi(argv[5]));
  if (argc == 6 && std::strcmp(mode, "small") == 0)
    return Small(std::atoi(argv[2]), argv[3], argv[4], std::atoi(argv[5]));
  std::fprintf(stderr, "usage: imap_bench big|small PORT USER PASSWORD ROUNDS|COUNT\n");
  return 2;
}
