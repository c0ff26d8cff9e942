#include "common/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace common {
namespace {

struct LogState {
  std::recursive_mutex lock;
  int enabled = 1;
  std::string path = DebugLog::kDefaultPath;
};

LogState& State() {
  static LogState state;  // released when the plug-in is unloaded
  return state;
}

// "YYYY-MM-DD HH:MM:SS.mmm " in local time.
std::string TimeStamp() {
  int millisecond = 0;
  const platform::LocalTime t = platform::GetLocalTimeWithMilliseconds(&millisecond);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month,
                t.day, t.hour, t.minute, t.second, millisecond);
  return stamp;
}

// The text as its lines in the file: each line begins with the time stamp,
// and the text ends its last line (a line end is added when it has none).
std::string AsLines(const char* data, size_t length) {
  const std::string stamp = TimeStamp();
  std::string lines = stamp;
  lines.reserve(stamp.size() + length + 1);
  for (size_t i = 0; i < length; ++i) {
    lines.push_back(data[i]);
    if (data[i] == '\n' && i + 1 < length) lines += stamp;
  }
  if (data[length - 1] != '\n') lines.push_back('\n');
  return lines;
}

// Opening the file may change the thread's last-error code (it does on
// Windows); callers set the code of their failure first, so it is kept.
void AppendLocked(LogState& s, const char* data, size_t length) {
  if (s.enabled == 0 || length == 0) return;
  const uint32_t savedError = platform::GetLastErrorCode();
  const std::string lines = AsLines(data, length);
  std::FILE* f = std::fopen(s.path.c_str(), "ab");
  if (f != nullptr) {
    std::fwrite(lines.data(), 1, lines.size(), f);
    std::fclose(f);
  }
  platform::SetLastErrorCode(savedError);
}

void AppendText(const char* text, size_t length) {
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  AppendLocked(s, text, length);
}

void AppendFormatted(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return;
  std::vector<char> text(static_cast<size_t>(n) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  AppendText(text.data(), static_cast<size_t>(n));
}

}  // namespace

void DebugLog::Write(const char* text) {
  if (text == nullptr) return;
  AppendText(text, std::strlen(text));
}

void DebugLog::WriteSafely(const char* text) noexcept {
  try {
    Write(text);
  } catch (...) {
  }
}

void DebugLog::Format(const char* format, ...) {
  if (format == nullptr) return;
  va_list args;
  va_start(args, format);
  AppendFormatted(format, args);
  va_end(args);
}

// The code is read before anything else can touch it.
void DebugLog::WriteWithLastError(const char* format) {
  if (format == nullptr) return;
  Format(format, static_cast<int>(platform::GetLastErrorCode()));
}

void DebugLog::SetEnabled(int enabled) {
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  s.enabled = enabled;
}

int DebugLog::enabled() {
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return s.enabled;
}

void DebugLog::SetPath(const char* path) {
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  std::string p = path ? path : "";
  if (p.size() > kMaxPathLength) p.resize(kMaxPathLength);
  s.path = p;
}

std::string DebugLog::path() {
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return s.path;
}

}  // namespace common
