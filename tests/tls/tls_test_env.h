// Shared pieces of the TLS tests: the environment the CTest fixtures set,
// the port lists the test servers write, and whether this run's
// certificate authority is trusted where the code under test looks.
#ifndef TESTS_TLS_TLS_TEST_ENV_H_
#define TESTS_TLS_TLS_TEST_ENV_H_

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tls_test {

inline std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The port of `name` in a file of "name port" lines, 0 when absent.
inline uint16_t PortIn(const std::string& file, const std::string& name) {
  std::istringstream lines(Slurp(file));
  std::string key;
  int port = 0;
  while (lines >> key >> port) {
    if (key == name) return static_cast<uint16_t>(port);
  }
  return 0;
}

// OpenSSL trusts the authority through SSL_CERT_FILE (set by the fixture);
// Windows only when the fixture could add it to the system's store (root).
inline bool AuthorityTrusted(std::string* why) {
#ifdef _WIN32
  std::string ca = Env("MAILSIFT_TLS_CA_DIR");
  if (Slurp(ca + "/system-trust").empty()) {
    *why = Slurp(ca + "/no-system-trust");
    if (why->empty()) *why = "the test authority is not in the system's trust store";
    return false;
  }
#else
  (void)why;
#endif
  return true;
}

}  // namespace tls_test

#endif  // TESTS_TLS_TLS_TEST_ENV_H_
