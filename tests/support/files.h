// Whole-file helpers of the tests and benchmarks.
//
// Thread safety: plain functions.
#ifndef TESTS_SUPPORT_FILES_H_
#define TESTS_SUPPORT_FILES_H_

#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// The bytes of the file at `path`; "" when it cannot be read (*exists then
// says false).
inline std::string ReadFile(const std::string& path, bool* exists = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (exists) *exists = static_cast<bool>(in);
  std::ostringstream out;
  if (in) out << in.rdbuf();
  return out.str();
}

// Writes `bytes` as the whole file at `path`; false when it cannot.
inline bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// `text` without its trailing CRs and LFs.
inline std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace test_support

#endif  // TESTS_SUPPORT_FILES_H_
