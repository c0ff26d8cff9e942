// The peers of the wordsift benchmarks through their libraries: Hunspell with
// en_US and GNU Aspell with en (native build, Debian's libraries).
//   peer_bench hunspell|aspell load <repeats>
//   peer_bench hunspell|aspell check <text>
//   peer_bench hunspell|aspell suggest <misspellings>
// Prints "RESULT key=value" lines for bench/wordsift/run.
#include <aspell.h>

#include <cstdio>
#include <cstdlib>
#include <hunspell.hxx>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/wordsift/bench_common.h"

namespace {

// The Hunspell dictionary: en_US unless the engine is named hunspell:<stem>.
std::string hunspellStem = "/usr/share/hunspell/en_US";

// Has the same shape as Hun (default constructor, Check, Suggest), which is what the templates
// below require of an engine. It owns both handles and frees them in the destructor, so an
// instance must not be copied.
struct Aspell {
  AspellConfig* config = nullptr;
  AspellSpeller* speller = nullptr;
  Aspell() {
    config = new_aspell_config();
    aspell_config_replace(config, "lang", "en");
    // The call returns a speller or an error under one type, so the error number has to be tested
    // before the conversion below.
    AspellCanHaveError* made = new_aspell_speller(config);
    if (aspell_error_number(made) != 0) {
      std::fprintf(stderr, "aspell: %s\n", aspell_error_message(made));
      std::exit(1);
    }
    speller = to_aspell_speller(made);
  }
  ~Aspell() {
    delete_aspell_speller(speller);
    delete_aspell_config(config);
  }
  // The length -1 means the word ends at its zero byte. Aspell answers -1 on an error, so
  // comparing with 1 counts that as incorrect rather than as true.
  bool Check(const std::string& w) { return aspell_speller_check(speller, w.c_str(), -1) == 1; }
  std::vector<std::string> Suggest(const std::string& w) {
    std::vector<std::string> out;
    const AspellWordList* list = aspell_speller_suggest(speller, w.c_str(), -1);
    // The word list stays the speller's property; only the enumeration is freed here, after its
    // strings have been copied.
    AspellStringEnumeration* e = aspell_word_list_elements(list);
    while (const char* s = aspell_string_enumeration_next(e)) out.emplace_back(s);
    delete_aspell_string_enumeration(e);
    return out;
  }
};

struct Hun {
  // Reads the stem at construction, so main must set it before Run.
  Hunspell speller{(hunspellStem + ".aff").c_str(), (hunspellStem + ".dic").c_str()};
  bool Check(const std::string& w) { return speller.spell(w); }
  std::vector<std::string> Suggest(const std::string& w) { return speller.suggest(w); }
};

template <typename Engine>
void Load(int repeats) {
  double best = 1e9;
  for (int r = 0; r < repeats; ++r) {
    // The inner braces destroy the engine before the clock is read again, so the time covers setup
    // and teardown.
    double t0 = bench::Seconds();
    { Engine e; }
    double t = bench::Seconds() - t0;
    if (t < best) best = t;
  }
  std::printf("RESULT load_ms=%.3f\nRESULT peak_kib=%ld\n", best * 1e3, bench::PeakKiB());
}

template <typename Engine>
void Check(const std::string& text) {
  Engine e;
  std::vector<std::string> words = bench::TextWords(text);
  size_t wrong = 0;
  double best = 1e9;
  for (int r = 0; r < 3; ++r) {  // best of 3, as for ours
    // Reset so that the printed count is that of one pass, not the sum of three.
    wrong = 0;
    double t0 = bench::Seconds();
    for (const std::string& w : words) wrong += !e.Check(w);
    double t = bench::Seconds() - t0;
    if (t < best) best = t;
  }
  std::printf("RESULT words_per_s=%.0f\nRESULT incorrect=%zu\n", words.size() / best, wrong);
}

template <typename Engine>
void Suggest(const std::string& path, size_t limit, int repeats) {
  Engine e;
  auto pairs = bench::Misspellings(path);
  if (pairs.size() > limit) pairs.resize(limit);
  bench::Ranking ranking;
  // Kept outside the timed loop so that ranking costs no measured time; each round overwrites the
  // slots, and the last round's lists are ranked.
  std::vector<std::vector<std::string>> lists(pairs.size());
  double best = 1e9;
  for (int r = 0; r < repeats; ++r) {
    double t0 = bench::Seconds();
    for (size_t i = 0; i < pairs.size(); ++i) lists[i] = e.Suggest(pairs[i].first);
    double t = bench::Seconds() - t0;
    if (t < best) best = t;
  }
  for (size_t i = 0; i < pairs.size(); ++i) ranking.Add(lists[i], pairs[i].second);
  // A best round of 0.5 s over 200 pairs prints 2.5000 ms per word.
  std::printf("RESULT ms_per_word=%.4f\nRESULT first=%d\nRESULT top5=%d\nRESULT total=%d\n",
              best * 1e3 / pairs.size(), ranking.first, ranking.top5, ranking.total);
}

template <typename Engine>
void Run(const std::string& mode, const std::string& arg, size_t limit) {
  if (mode == "load") Load<Engine>(std::atoi(arg.c_str()));
  if (mode == "check") Check<Engine>(arg);
  // Hunspell takes about 30 ms a word: one run; Aspell best of 3, as for ours.
  if (mode == "suggest") Suggest<Engine>(arg, limit, std::is_same<Engine, Hun>::value ? 1 : 3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s hunspell[:<dictionary stem>]|aspell load|check|suggest <arg> [limit]\n", argv[0]);
    return 2;
  }
  std::string engine = argv[1];
  // Only the suggest mode uses the limit, keeping the first pairs of the file.
  size_t limit = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1000000;
  // The prefix has nine characters: "hunspell:/tmp/de" leaves the stem "/tmp/de", from which Hun
  // opens /tmp/de.aff and /tmp/de.dic.
  if (engine.compare(0, 9, "hunspell:") == 0) {
    hunspellStem = engine.substr(9);
    engine = "hunspell";
  }
  if (engine == "hunspell") Run<Hun>(argv[2], argv[3], limit);
  if (engine == "aspell") Run<Aspell>(argv[2], argv[3], limit);
  return 0;
}
