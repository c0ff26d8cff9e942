// Our side of the wordsift benchmarks, built like the plug-in (32-bit).
//   wordsift_bench load <list> <repeats>
//   wordsift_bench check <list> <text>
//   wordsift_bench suggest <list> <misspellings> [<second list>]
//   wordsift_bench lists <directory> <megabytes>
//   wordsift_bench long <list> <letters>
//   wordsift_bench accept <list> <words>   (a Hunspell NAME.dic as the list)
// Prints "RESULT key=value" lines for bench/wordsift/run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/wordsift/bench_common.h"
#include "wordsift/dictionary.h"

namespace {

std::unique_ptr<wordsift::Dictionary> Loaded(const std::string& list) {
  std::unique_ptr<wordsift::Dictionary> d(new wordsift::Dictionary);
  if (d->LoadWordList(list) != 1) {
    std::fprintf(stderr, "cannot read %s\n", list.c_str());
    std::exit(1);
  }
  return d;
}

void Load(const std::string& list, int repeats) {
  double best = 1e9, best_load = 1e9;
  size_t words = 0;
  for (int r = 0; r < repeats; ++r) {
    double t0 = bench::Seconds();
    wordsift::Dictionary d;
    double t1 = bench::Seconds();
    d.LoadWordList(list);
    double t2 = bench::Seconds();
    words = d.WordCount();
    if (t2 - t0 < best) best = t2 - t0;
    if (t2 - t1 < best_load) best_load = t2 - t1;
  }
  std::printf("RESULT load_ms=%.3f\nRESULT load_only_ms=%.3f\nRESULT words=%zu\n", best * 1e3,
              best_load * 1e3, words);
  std::printf("RESULT peak_kib=%ld\n", bench::PeakKiB());
}

void Check(const std::string& list, const std::string& text) {
  auto d = Loaded(list);
  std::vector<std::string> words = bench::TextWords(text);
  double best = 1e9;
  size_t wrong = 0;
  for (int r = 0; r < 3; ++r) {
    wrong = 0;
    double t0 = bench::Seconds();
    for (const std::string& w : words) wrong += !d->IsCorrect(w, 0, 0);
    double t = bench::Seconds() - t0;
    if (t < best) best = t;
  }
  std::printf("RESULT words_per_s=%.0f\nRESULT incorrect=%zu\nRESULT words=%zu\n",
              words.size() / best, wrong, words.size());
}

// `second`, when given, is loaded after the list (a first line that
// switches the suggestion mode).
void Suggest(const std::string& list, const std::string& misspellings, const char* second) {
  auto d = Loaded(list);
  if (second != nullptr && d->LoadWordList(second) != 1) {
    std::fprintf(stderr, "cannot read %s\n", second);
    std::exit(1);
  }
  auto pairs = bench::Misspellings(misspellings);
  wordsift::SuggestSettings settings;  // no limit, relevance 0, gap costs 10 and 2
  bench::Ranking ranking;
  std::vector<std::vector<std::string>> lists(pairs.size());
  double best = 1e9;
  for (int r = 0; r < 3; ++r) {
    double t0 = bench::Seconds();
    for (size_t i = 0; i < pairs.size(); ++i) lists[i] = d->Suggest(pairs[i].first, settings);
    double t = bench::Seconds() - t0;
    if (t < best) best = t;
  }
  for (size_t i = 0; i < pairs.size(); ++i) ranking.Add(lists[i], pairs[i].second);
  std::printf("RESULT ms_per_word=%.4f\nRESULT first=%d\nRESULT top5=%d\nRESULT total=%d\n",
              best * 1e3 / pairs.size(), ranking.first, ranking.top5, ranking.total);
}

// Writes a list of `bytes` bytes of 7-letter words, each on its line:
// all distinct, or one word repeated.
std::string WriteList(const std::string& path, size_t bytes, bool distinct) {
  std::string text;
  text.reserve(bytes + 8);
  for (uint32_t i = 0; text.size() < bytes; ++i) {
    uint32_t n = distinct ? i : 0;
    for (int k = 0; k < 7; ++k, n /= 26) text.push_back(static_cast<char>('a' + n % 26));
    text.push_back('\n');
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::exit(1);
  std::fclose(f);
  return path;
}

// Loading a list of one repeated word against a list of distinct words of
// the same size, each into a fresh dictionary: best of three.
void Lists(const std::string& directory, int megabytes) {
  const size_t bytes = static_cast<size_t>(megabytes) << 20;
  for (bool distinct : {true, false}) {
    const std::string path =
        WriteList(directory + (distinct ? "/distinct.txt" : "/repeated.txt"), bytes, distinct);
    double best = 1e9;
    for (int r = 0; r < 3; ++r) {
      wordsift::Dictionary d;
      double t0 = bench::Seconds();
      d.LoadWordList(path);
      double t = bench::Seconds() - t0;
      if (t < best) best = t;
    }
    std::printf("RESULT %s_ms=%.1f\n", distinct ? "distinct" : "repeated", best * 1e3);
  }
}

// Suggestions and strCompare$(w, w) for one word of `letters` letters, with
// the list loaded: the best of three of each, in ms.
void Long(const std::string& list, int letters) {
  auto d = Loaded(list);
  std::string word;
  for (int i = 0; i < letters; ++i) word.push_back("etaoinshrdlucmfwyp"[(i * 7 + i / 11) % 18]);
  wordsift::SuggestSettings settings;
  double suggest = 1e9, compare = 1e9;
  size_t listed = 0;
  int32_t percent = 0;
  for (int r = 0; r < 3; ++r) {
    double t0 = bench::Seconds();
    listed = d->Suggest(word, settings).size();
    double t1 = bench::Seconds();
    percent = wordsift::StrCompare(word, word, settings);
    double t2 = bench::Seconds();
    suggest = std::min(suggest, t1 - t0);
    compare = std::min(compare, t2 - t1);
  }
  std::printf("RESULT suggest_ms=%.3f\nRESULT compare_ms=%.3f\nRESULT listed=%zu\nRESULT percent=%d\n",
              suggest * 1e3, compare * 1e3, listed, percent);
}

}  // namespace

// How many of the words, one a line, check as correct.
void Accept(const std::string& list, const std::string& path) {
  auto d = Loaded(list);
  std::vector<std::string> words = bench::TextWords(path);
  size_t accepted = 0;
  for (const std::string& w : words) accepted += d->IsCorrect(w, 0, 0);
  std::printf("RESULT accepted=%zu\nRESULT total=%zu\n", accepted, words.size());
}

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s load|check|suggest|lists|long|accept <list> <arg>\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  if (mode == "load") Load(argv[2], std::atoi(argv[3]));
  if (mode == "check") Check(argv[2], argv[3]);
  if (mode == "suggest") Suggest(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
  if (mode == "lists") Lists(argv[2], std::atoi(argv[3]));
  if (mode == "long") Long(argv[2], std::atoi(argv[3]));
  if (mode == "accept") Accept(argv[2], argv[3]);
  return 0;
}
