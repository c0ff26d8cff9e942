// Reads received messages the way the email object does: Scan, then both
// body texts, then SaveAttachment of every attachment (to a scratch file).
// The message text is stored first, as a retrieval or a load stores it; the
// timing covers the reading.
// Usage: mime_bench big <file> <rounds> <scratch>   prints message MB/s
//        mime_bench small <dir> <count> <rounds> <scratch>   prints msg/s
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "email/pop3/mail_content.h"
#include "tests/support/files.h"

namespace {

using test_support::ReadFile;

// Returns the decoded bytes, so nothing is optimised away.
size_t ReadMessage(email::MailContent& mail, const char* scratch) {
  mail.Scan();
  size_t bytes = mail.BodyText(1).size() + mail.BodyText(0).size();
  for (int32_t k = 1; k <= mail.AttachmentCount(); ++k) {
    bytes += mail.SaveAttachment(k, scratch) == email::MailContent::SaveResult::kSaved;
  }
  return bytes;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  std::string mode = argv[1];
  std::vector<double> rates;
  if (mode == "big") {
    std::string text = ReadFile(argv[2]);
    int rounds = std::atoi(argv[3]);
    for (int r = 0; r < rounds; ++r) {
      email::MailContent mail;
      mail.SetText(std::string(text));
      std::remove(argv[4]);  // each round saves to a new file
      auto start = std::chrono::steady_clock::now();
      size_t bytes = ReadMessage(mail, argv[4]);
      rates.push_back(static_cast<double>(text.size()) / 1e6 / Seconds(start));
      if (bytes == 0) return 1;
    }
    std::printf("ours: %zu-byte message, median %.1f MB/s\n", text.size(), Median(rates));
  } else {
    if (argc < 6) return 2;
    int count = std::atoi(argv[3]);
    int rounds = std::atoi(argv[4]);
    std::vector<std::string> texts;
    for (int n = 0; n < count; ++n) {
      texts.push_back(ReadFile(std::string(argv[2]) + "/" + std::to_string(n) + ".eml"));
    }
    for (int r = 0; r < rounds; ++r) {
      std::vector<email::MailContent> mails(texts.size());
      for (size_t n = 0; n < texts.size(); ++n) mails[n].SetText(std::string(texts[n]));
      auto start = std::chrono::steady_clock::now();
      size_t bytes = 0;
      for (email::MailContent& mail : mails) bytes += ReadMessage(mail, argv[5]);
      rates.push_back(count / Seconds(start));
      if (bytes == 0) return 1;
    }
    std::printf("ours: %d messages, median %.0f msg/s\n", count, Median(rates));
  }
  std::printf("RATE %.1f\n", Median(rates));
  return 0;
}
