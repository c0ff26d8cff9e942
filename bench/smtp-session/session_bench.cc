// Sends messages through SmtpSession to a local SMTP server and prints the
// rate as "RATE <value>".
//
//   session_bench small PORT COUNT MODE OUT.eml   COUNT small messages over
//       one connection; messages per second. MODE foreground renders each
//       message while sending (SendMessage), prepared sends a rendering
//       (SendPreparedMessage, 4096-byte chunks, as the background worker).
//   session_bench big PORT ATTACHMENT MODE OUT.eml   one message with the
//       file attached; megabytes (10^6 bytes of rendered message) per second.
//
// OUT.eml receives the rendered message, so that the peers send the very
// same bytes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/debug_log.h"
#include "email/smtp/smtp_message.h"
#include "email/smtp/smtp_session.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

email::SmtpMessage SmallMessage() {
  email::SmtpMessage m;
  m.SetFrom("sender@example.test");
  m.AddRecipients("Receiver <receiver@example.test>", email::kRecipientTo);
  m.SetSubject("Benchmark message");
  m.SetXMailer("session_bench");
  std::string text;
  for (int i = 0; i < 6; ++i)
    text += "A short line of body text for the benchmark, number " + std::to_string(i) + ".\r\n";
  m.AddText(text);
  return m;
}

bool Send(email::SmtpSession& session, const email::SmtpMessage& m, const std::string& rendered,
          bool prepared) {
  if (!prepared) return session.SendMessage(m);
  return session.SendPreparedMessage(rendered.data(), rendered.size(), m.AllRecipients(), m, 4096);
}

int Run(const char* kind, uint16_t port, const char* arg, bool prepared, const char* out) {
  email::SmtpMessage m = SmallMessage();
  long count = 1;
  if (std::strcmp(kind, "big") == 0) {
    if (m.AddAttachments(arg) != 1) return std::fprintf(stderr, "cannot attach %s\n", arg), 1;
  } else {
    count = std::atol(arg);
  }
  std::string rendered;
  m.SaveToMemory(&rendered);
  m.SaveToFile(out);
  email::SmtpSession session;
  session.SetHeloName("bench.test");
  if (!session.Connect("127.0.0.1", email::kAuthNone, "", "", port, "")) {
    return std::fprintf(stderr, "connect failed\n"), 1;
  }
  Clock::time_point start = Clock::now();
  for (long i = 0; i < count; ++i) {
    if (!Send(session, m, rendered, prepared)) return std::fprintf(stderr, "send failed\n"), 1;
  }
  double seconds = Seconds(start);
  session.Disconnect();
  if (count > 1) {
    std::printf("ours (%s): %ld messages in %.3f s\nRATE %.1f\n",
                prepared ? "prepared" : "foreground", count, seconds, count / seconds);
  } else {
    double mb = rendered.size() / 1e6;
    std::printf("ours (%s): %.1f MB message in %.3f s\nRATE %.2f\n",
                prepared ? "prepared" : "foreground", mb, seconds, mb / seconds);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s small|big PORT COUNT|FILE foreground|prepared OUT.eml\n",
                 argv[0]);
    return 2;
  }
  uint16_t granted;
  platform::StartSockets(0x0101, &granted);
  common::DebugLog::SetPath("session_bench.log");
  return Run(argv[1], static_cast<uint16_t>(std::atoi(argv[2])), argv[3],
             std::strcmp(argv[4], "prepared") == 0, argv[5]);
}
