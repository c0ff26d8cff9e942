// The SMTP reply grammar on buffers: completeness, codes and the deciding
// line.
#include "email/smtp/smtp_reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A CR LF is required, and a hyphen after the code announces another line. A bare "250" line ends
// the reply, as does a line with no code at all, such as "+OK" or an empty one.
TEST(SmtpReplyTest, CompleteOnlyAtAFinalLine) {
  const struct {
    const char* data;
    bool complete;
  } kCases[] = {
      {"", false},
      {"250 ok", false},
      {"250 ok\r", false},
      {"250 ok\r\n", true},
      {"250\r\n", true},
      {"250-first\r\n", false},
      {"250-first\r\n250-second\r\n", false},
      {"250-first\r\n250 last\r\n", true},
      {"250-first\r\n250\r\n", true},
      {"+OK not smtp\r\n", true},
      {"\r\n", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(email::IsCompleteSmtpReply(c.data, std::strlen(c.data)), c.complete) << c.data;
  }
}

// The fourth character is not examined, so "2500" gives 250, and there is no range check, so "999"
// is accepted.
TEST(SmtpReplyTest, CodeFromTheFirstThreeCharacters) {
  const struct {
    const char* line;
    bool parsed;
    int code;
  } kCases[] = {
      // Only three digits at the start of the line are a code.
      {"250 ok", true, 250}, {"2500", true, 250}, {"25", false, 0}, {" 25x", false, 0},
      {"-12", false, 0},     {"abc", false, 0},   {"", false, 0},   {"2a0", false, 0},
      {"999", true, 999},    {"+250", false, 0},
  };
  for (const auto& c : kCases) {
    int code = 0;
    EXPECT_EQ(email::ParseSmtpReplyCode(c.line, std::strlen(c.line), &code), c.parsed) << c.line;
    // The value of code is compared only after a successful parse; what a failed one leaves in it
    // is not tested.
    if (c.parsed) {
      EXPECT_EQ(code, c.code) << c.line;
    }
  }
}

}  // namespace
