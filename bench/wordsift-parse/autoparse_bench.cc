// Checks a whole text through "AutoParse %0" in our host, with a handler on
// "On incorrect word in %o" that reads IncorrectWord$, writes it on a line
// of its own to standard output and resumes at once: the way an application
// lists the misspelled words, as `aspell list` and `hunspell -l` do.
//
// Usage: autoparse_bench <plugin> <word list> <text file>
// Prints the misspelled words, then one line on standard error:
// reported=<n> load_ms=<ms> parse_ms=<ms>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "host/host.h"

namespace {

constexpr int kLoadWordList = 1;
constexpr int kAutoParse = 16;
constexpr int kResume = 17;
constexpr int kOnIncorrectWord = 6;
constexpr int kOnParseDone = 7;
constexpr int kIncorrectWord = 6;

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <plugin> <word list> <text file>\n", argv[0]);
    return 2;
  }
  // The text in one read, as an application holds it before the parse.
  std::ifstream file(argv[3], std::ios::binary | std::ios::ate);
  if (!file) {
    std::fprintf(stderr, "cannot open %s\n", argv[3]);
    return 2;
  }
  std::string text(static_cast<size_t>(file.tellg()), '\0');
  file.seekg(0);
  file.read(&text[0], static_cast<std::streamsize>(text.size()));
  try {
    host::Plugin plugin(argv[1]);
    // Check words in neutral: the text has no keys.
    std::vector<uint8_t> settings(6028, 0);
    settings[1850] = 1;
    auto object = plugin.CreateObject(settings);
    int reported = 0;
    object->OnCondition(kOnIncorrectWord, [&](host::Object& o) {
      ++reported;
      const std::string word = o.Expression(kIncorrectWord).text;
      std::fwrite(word.data(), 1, word.size(), stdout);
      std::fputc('\n', stdout);
      o.Action(kResume);
    });
    auto start = std::chrono::steady_clock::now();
    object->Action(kLoadWordList, {argv[2]});
    double loadMs = MsSince(start);
    start = std::chrono::steady_clock::now();
    object->Action(kAutoParse, {text});
    if (!object->WaitUntil([&] { return object->RaisedCount(kOnParseDone) > 0; }, 600000)) {
      std::fprintf(stderr, "the parse did not end\n");
      return 1;
    }
    std::fflush(stdout);
    double parseMs = MsSince(start);
    std::fprintf(stderr, "reported=%d load_ms=%.1f parse_ms=%.1f\n", reported, loadMs, parseMs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
