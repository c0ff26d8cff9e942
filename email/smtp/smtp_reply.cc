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
