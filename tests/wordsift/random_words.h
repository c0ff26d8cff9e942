// Word lists for the wordsift tests that load in the background beside
// other work.
#ifndef TESTS_WORDSIFT_RANDOM_WORDS_H_
#define TESTS_WORDSIFT_RANDOM_WORDS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace wordsift_test {

// A word-list file's content: `count` words of 3 to 10 random lower-case
// letters, one a line, the same on every run. `words`, when given,
// receives the words too.
inline std::string RandomWordList(int count, std::vector<std::string>* words = nullptr) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::string list;
  for (int i = 0; i < count; ++i) {
    std::string w;
    for (int length = 3 + next() % 8; length > 0; --length) {
      w += static_cast<char>('a' + next() % 26);
    }
    list += w + '\n';
    if (words != nullptr) words->push_back(w);
  }
  return list;
}

}  // namespace wordsift_test

#endif  // TESTS_WORDSIFT_RANDOM_WORDS_H_
