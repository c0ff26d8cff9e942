// Small helpers for the dictionary tests: word-list files in the working
// directory.
#ifndef TESTS_WORDSIFT_CORE_TEST_FILES_H_
#define TESTS_WORDSIFT_CORE_TEST_FILES_H_

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace wordsift_test {

inline std::string WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return name;
}

using test_support::ReadFile;

inline std::vector<std::string> Sorted(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  return words;
}

}  // namespace wordsift_test

#endif  // TESTS_WORDSIFT_CORE_TEST_FILES_H_
