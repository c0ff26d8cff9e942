// Points the DebugLog at a fresh file of the test's own, switched on, and
// reads it back; the file is removed again at the end.
//
// Thread safety: one capture at a time per program (the log has one path).
#ifndef TESTS_SUPPORT_LOG_CAPTURE_H_
#define TESTS_SUPPORT_LOG_CAPTURE_H_

#include <cstdio>
#include <string>

#include "common/debug_log.h"
#include "tests/support/files.h"

namespace test_support {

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

  // Everything written since the start (or the last Clear).
  std::string Text() const { return ReadFile(path_); }
  void Clear() const { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_LOG_CAPTURE_H_
