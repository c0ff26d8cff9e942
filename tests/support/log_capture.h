// Points the DebugLog at a fresh file of the test's own, switched on, and
// reads it back without the time stamps that start its lines; the file is
// removed again at the end.
//
// Thread safety: one capture at a time per program (the log has one path).
#ifndef TESTS_SUPPORT_LOG_CAPTURE_H_
#define TESTS_SUPPORT_LOG_CAPTURE_H_

#include <cstdio>
#include <string>

#include "common/debug_log.h"
#include "tests/support/files.h"

namespace test_support {

// True when `line` starts with "YYYY-MM-DD HH:MM:SS.mmm ".
inline bool StartsWithTimeStamp(const std::string& line) {
  static const char kShape[] = "0000-00-00 00:00:00.000 ";
  if (line.size() < sizeof kShape - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == '0' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

// The log's text with the time stamp taken off the start of every line; a
// line without one is marked "[no time stamp] " so that comparisons show it.
inline std::string WithoutTimeStamps(const std::string& log) {
  static const size_t kStampLength = 24;
  std::string out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    const std::string line = log.substr(start, end - start);
    out += StartsWithTimeStamp(line) ? line.substr(kStampLength) : "[no time stamp] " + line;
    start = end;
  }
  return out;
}

class LogCapture {
 public:
  explicit LogCapture(std::string path) : path_(std::move(path)) {
    std::remove(path_.c_str());
    common::DebugLog::SetEnabled(1);
    common::DebugLog::SetPath(path_.c_str());
  }
  ~LogCapture() { std::remove(path_.c_str()); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written since the start (or the last Clear), without the
  // time stamps: each text on its own line(s).
  std::string Text() const { return WithoutTimeStamps(ReadFile(path_)); }
  void Clear() const { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_LOG_CAPTURE_H_
