// Renders a message with one large attachment into memory, several times,
// and prints the best and median rates in MB/s of attachment bytes.
// Usage: render_bench <attachment path> <rounds>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "email/smtp/smtp_message.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string path = argv[1];
  const int rounds = std::atoi(argv[2]);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 2;
  std::fseek(f, 0, SEEK_END);
  const double megabytes = static_cast<double>(std::ftell(f)) / 1e6;
  std::fclose(f);

  std::vector<double> seconds;
  size_t size = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    email::SmtpMessage m;
    m.SetMime(1);
    m.SetFrom("sender@example.org");
    m.AddRecipients("to@example.org", email::kRecipientTo);
    m.SetSubject("Bench");
    m.AddText("Hello, the attachment follows.\r\n");
    if (m.AddAttachments(path) != 1) return 1;
    std::string out;
    if (!m.SaveToMemory(&out)) return 1;
    size = out.size();
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("ours: %zu bytes, best %.1f MB/s, median %.1f MB/s\n", size, megabytes / seconds[0],
              megabytes / seconds[seconds.size() / 2]);
  std::printf("RATE %.1f\n", megabytes / seconds[seconds.size() / 2]);
  return 0;
}
