/*
 * Passes each text to the DebugLog in one piece; Format and WithLastError build theirs in a buffer
 * first, then go through Write.
 */
#include "email/smtp/smtp_log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "email/base/debug_log.h"
#include "platform/platform.h"

namespace email {
namespace smtp_log {

void Write(const char* text) { DebugLog::Write(text); }

void Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // Measures only; it uses up the copy because args must stay unread for the second pass. A
  // negative result writes nothing.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n >= 0) {
    std::vector<char> text(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    Write(text.data());
  }
  va_end(args);
}

void WithLastError(const char* format) {
  uint32_t code = platform::GetLastErrorCode();
  std::vector<char> text(256);
  // The buffer holds 255 characters and the terminator; longer text is cut.
  std::snprintf(text.data(), text.size(), format, static_cast<int>(code));
  Write(text.data());
}

}  // namespace smtp_log
}  // namespace email
