#include "email/smtp/smtp_reply.h"

#include <cstdlib>
#include <cstring>

namespace email {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsCompleteSmtpReply(const char* data, size_t length) {
  if (length < 2 || data[length - 2] != '\r' || data[length - 1] != '\n') return false;
  size_t lineEnd = length - 2;
  size_t lineStart = lineEnd;
  while (lineStart > 0 && data[lineStart - 1] != '\n') --lineStart;
  const char* line = data + lineStart;
  bool continuation = lineEnd - lineStart >= 4 && IsDigit(line[0]) && IsDigit(line[1]) &&
                      IsDigit(line[2]) && line[3] == '-';
  return !continuation;
}

bool ParseSmtpReplyCode(const char* line, size_t length, int* code) {
  char head[4] = {0, 0, 0, 0};
  std::memcpy(head, line, length < 3 ? length : 3);
  char* end = nullptr;
  long value = std::strtol(head, &end, 10);
  if (end == head) return false;
  *code = static_cast<int>(value);
  return true;
}

}  // namespace email

namespace email {

SmtpReplyVerdict ExamineSmtpReply(std::string_view reply, int expectedCode, int alsoAccepted,
                                  int32_t* code) {
  const std::string_view text = reply.substr(0, reply.size() >= 2 ? reply.size() - 2 : 0);
  SmtpReplyVerdict verdict;
  size_t lineStart = 0;
  for (;;) {
    size_t next = text.find("\r\n", lineStart);
    size_t lineEnd = next == std::string_view::npos ? text.size() : next;
    int lineCode = 0;
    if (ParseSmtpReplyCode(text.data() + lineStart, lineEnd - lineStart, &lineCode)) {
      *code = lineCode;
    }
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
