// Helpers shared by the composer tests.
#ifndef TESTS_SMTP_COMPOSE_TEST_UTIL_H_
#define TESTS_SMTP_COMPOSE_TEST_UTIL_H_

#include <string>

#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace compose_test {

using test_support::ReadFile;
using test_support::WriteFile;

// Every byte value 0-255, `rounds` times over.
inline std::string AllBytes(int rounds) {
  std::string bytes;
  for (int r = 0; r < rounds; ++r) {
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

}  // namespace compose_test

#endif  // TESTS_SMTP_COMPOSE_TEST_UTIL_H_
