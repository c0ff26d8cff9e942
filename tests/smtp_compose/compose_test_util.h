// Helpers shared by the composer tests: whole-file reading and writing, and
// a DebugLog redirected to a fresh file per test.
#ifndef TESTS_SMTP_COMPOSE_COMPOSE_TEST_UTIL_H_
#define TESTS_SMTP_COMPOSE_COMPOSE_TEST_UTIL_H_

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "email/base/debug_log.h"

namespace compose_test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Points the DebugLog at an empty file of its own for its lifetime.
class LogCapture {
 public:
  explicit LogCapture(const std::string& name) : path_("log_" + name + ".txt") {
    std::remove(path_.c_str());
    email::DebugLog::SetEnabled(1);
    email::DebugLog::SetPath(path_.c_str());
  }
  ~LogCapture() { std::remove(path_.c_str()); }
  std::string Text() const { return ReadFile(path_); }
  void Clear() const { std::remove(path_.c_str()); }

 private:
  std::string path_;
};

// Every byte value 0-255, `rounds` times over.
inline std::string AllBytes(int rounds) {
  std::string bytes;
  for (int r = 0; r < rounds; ++r) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

}  // namespace compose_test

#endif  // TESTS_SMTP_COMPOSE_COMPOSE_TEST_UTIL_H_
