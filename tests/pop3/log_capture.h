// Points the DebugLog at a fresh file of the test's own and reads it back.
#ifndef TESTS_POP3_LOG_CAPTURE_H_
#define TESTS_POP3_LOG_CAPTURE_H_

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "email/base/debug_log.h"

namespace pop3test {

class LogCapture {
 public:
  explicit LogCapture(std::string path) : path_(std::move(path)) {
    std::remove(path_.c_str());
    email::DebugLog::SetEnabled(1);
    email::DebugLog::SetPath(path_.c_str());
  }
  ~LogCapture() { std::remove(path_.c_str()); }

  // Everything written since the start (or the last Clear).
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void Clear() const { std::remove(path_.c_str()); }

 private:
  std::string path_;
};

}  // namespace pop3test

#endif  // TESTS_POP3_LOG_CAPTURE_H_
