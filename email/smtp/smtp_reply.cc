/*
 * Decides from bytes alone when an SMTP reply has fully arrived and whether it satisfies the
 * command it answers. The completeness test serves the reply reader, through SmtpReplyRule, while
 * data is still arriving. The examination then runs on the collected reply, parsing line by line
 * until a code matches. No state is kept between calls.
 */
#include "email/smtp/smtp_reply.h"

namespace email {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsCompleteSmtpReply(const char* data, size_t length) {
  if (length < 2 || data[length - 2] != '\r' || data[length - 1] != '\n') return false;
  size_t lineEnd = length - 2;
  // Only the last line matters: for "250-A\r\n250 B\r\n" lineEnd is 12 and lineStart stops at 7,
  // giving "250 B", so the reply is complete.
  size_t lineStart = lineEnd;
  while (lineStart > 0 && data[lineStart - 1] != '\n') --lineStart;
  const char* line = data + lineStart;
  bool continuation = lineEnd - lineStart >= 4 && IsDigit(line[0]) && IsDigit(line[1]) &&
                      IsDigit(line[2]) && line[3] == '-';
  return !continuation;
}

bool ParseSmtpReplyCode(const char* line, size_t length, int* code) {
  if (length < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return false;
  *code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  return true;
}

}  // namespace email

namespace email {

SmtpReplyVerdict ExamineSmtpReply(std::string_view reply, int expectedCode, int alsoAccepted,
                                  int32_t* code) {
  // A reply under two bytes becomes empty text; the loop still runs once and sets the code to 0.
  const std::string_view text = reply.substr(0, reply.size() >= 2 ? reply.size() - 2 : 0);
  SmtpReplyVerdict verdict;
  size_t lineStart = 0;
  for (;;) {
    size_t next = text.find("\r\n", lineStart);
    size_t lineEnd = next == std::string_view::npos ? text.size() : next;
    int lineCode = 0;
    // A line without a code is no answer to anything: code 0, which no
    // step expects.
    *code = ParseSmtpReplyCode(text.data() + lineStart, lineEnd - lineStart, &lineCode) ? lineCode
                                                                                        : 0;
    verdict.decidingStart = lineStart;
    verdict.decidingText = text.substr(lineStart);
    if (*code == expectedCode || (alsoAccepted >= 0 && *code == alsoAccepted)) {
      verdict.accepted = true;
      return verdict;
    }
    if (next == std::string_view::npos) return verdict;
    lineStart = next + 2;
  }
}

}  // namespace email
