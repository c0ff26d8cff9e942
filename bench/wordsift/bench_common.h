// Shared helpers of the wordsift benchmark programs: files, timing, peak
// memory, and the words of the benchmark inputs.
#ifndef BENCH_WORDSIFT_BENCH_COMMON_H_
#define BENCH_WORDSIFT_BENCH_COMMON_H_

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The words of the text, split at spaces and line breaks.
inline std::vector<std::string> TextWords(const std::string& path) {
  std::vector<std::string> words;
  std::istringstream in(ReadAll(path));
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// (misspelling, intended) pairs.
inline std::vector<std::pair<std::string, std::string>> Misspellings(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::istringstream in(ReadAll(path));
  std::string a, b;
  while (in >> a >> b) pairs.emplace_back(a, b);
  return pairs;
}

inline double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Peak resident memory of this process in KiB (VmHWM), or -1.
inline long PeakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Tallies where the intended word stands in a suggestion list.
struct Ranking {
  int first = 0, top5 = 0, total = 0;
  void Add(const std::vector<std::string>& list, const std::string& intended) {
    ++total;
    for (size_t i = 0; i < list.size() && i < 5; ++i) {
      if (list[i] == intended) {
        if (i == 0) ++first;
        ++top5;
        break;
      }
    }
  }
};

}  // namespace bench

#endif  // BENCH_WORDSIFT_BENCH_COMMON_H_
