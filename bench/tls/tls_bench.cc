// Our sessions over TLS against local servers; prints "RATE <value>".
//
//   tls_bench send PORT ATTACHMENT OUT.eml   one message with the file
//       attached over smtps:// (prepared send, 4096-byte chunks, as the
//       background worker); megabytes (10^6 bytes of rendered message) per s.
//   tls_bench retrieve PORT USER PASSWORD ROUNDS   RETR 1 over pop3s://,
//       best of ROUNDS; megabytes per second.
//   tls_bench connect PORT USER PASSWORD ROUNDS   smtps:// connect with AUTH
//       PLAIN (handshake and login) and QUIT; the best round in ms.
//
// The certificate is checked as always: SSL_CERT_FILE names the authority.
// OUT.eml receives the rendered message, so that the peers send the very
// same bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/debug_log.h"
#include "email/pop3/mail_content.h"
#include "email/pop3/pop3_session.h"
#include "email/smtp/smtp_message.h"
#include "email/smtp/smtp_session.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int Fail(const char* what) {
  std::fprintf(stderr, "tls_bench: %s failed\n", what);
  return 1;
}

int Send(uint16_t port, const char* attachment, const char* out) {
  email::SmtpMessage m;
  m.SetFrom("sender@example.test");
  m.AddRecipients("Receiver <receiver@example.test>", email::kRecipientTo);
  m.SetSubject("Benchmark message over TLS");
  m.AddText("The attachment follows.\r\n");
  if (m.AddAttachments(attachment) != 1) return Fail("attach");
  std::string rendered;
  m.SaveToMemory(&rendered);
  m.SaveToFile(out);
  email::SmtpSession session;
  session.SetHeloName("bench.test");
  if (!session.Connect("smtps://127.0.0.1", email::kAuthNone, "", "", port, "")) {
    return Fail("connect");
  }
  Clock::time_point start = Clock::now();
  if (!session.SendPreparedMessage(rendered.data(), rendered.size(), m.AllRecipients(), m, 4096))
    return Fail("send");
  double seconds = Seconds(start);
  session.Disconnect();
  double mb = rendered.size() / 1e6;
  std::printf("ours: %.1f MB message over smtps in %.3f s\nRATE %.2f\n", mb, seconds, mb / seconds);
  return 0;
}

int Retrieve(uint16_t port, const char* user, const char* password, int rounds) {
  email::Pop3Session session;
  session.SetTimeoutMs(10000);
  if (!session.Connect("pop3s://127.0.0.1", user, password, port)) return Fail("login");
  int32_t size = 0;
  if (!session.MessageSize(1, &size)) return Fail("LIST");
  double best = 1e30;
  int32_t length = 0;
  for (int round = 0; round < rounds; ++round) {
    email::MailContent content;
    Clock::time_point start = Clock::now();
    if (!session.Retrieve(1, &content)) return Fail("RETR");
    best = std::min(best, Seconds(start));
    length = content.length();
  }
  session.Disconnect();
  std::printf("ours: RETR of a %.1f MB message over pop3s, best of %d: %.3f s\nRATE %.1f\n",
              length / 1e6, rounds, best, length / 1e6 / best);
  return 0;
}

int Connect(uint16_t port, const char* user, const char* password, int rounds) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    email::SmtpSession session;
    session.SetHeloName("bench.test");
    Clock::time_point start = Clock::now();
    if (!session.Connect("smtps://127.0.0.1", email::kAuthPlain, user, password, port, ""))
      return Fail("connect");
    best = std::min(best, Seconds(start));
    session.Disconnect();
  }
  std::printf("ours: smtps connect with AUTH PLAIN, best of %d: %.1f ms\nRATE %.1f\n", rounds,
              best * 1e3, best * 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t granted;
  platform::StartSockets(0x0101, &granted);
  common::DebugLog::SetPath("/dev/stderr");
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "send") == 0 && argc == 5)
    return Send(static_cast<uint16_t>(std::atoi(argv[2])), argv[3], argv[4]);
  if (std::strcmp(mode, "retrieve") == 0 && argc == 6)
    return Retrieve(static_cast<uint16_t>(std::atoi(argv[2])), argv[3], argv[4],
                    std::atoi(argv[5]));
  if (std::strcmp(mode, "connect") == 0 && argc == 6)
    return Connect(static_cast<uint16_t>(std::atoi(argv[2])), argv[3], argv[4], std::atoi(argv[5]));
  std::fprintf(stderr,
               "usage: tls_bench send PORT ATTACHMENT OUT.eml | retrieve PORT USER PASSWORD "
               "ROUNDS | connect PORT USER PASSWORD ROUNDS\n");
  return 2;
}
