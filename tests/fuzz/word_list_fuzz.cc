// libFuzzer target over the word-list loader: any file loads without a
// fault into a fresh dictionary, and a word that stands alone on its line
// (ASCII letters only, separated by white space) is correct afterwards.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/debug_log.h"
#include "wordsift/dictionary.h"

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::string path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  common::DebugLog::SetEnabled(0);
  // Each fuzzing process of a -jobs run has its own file.
  path = "word_list_fuzz_" + std::to_string(getpid()) + ".txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  wordsift::Dictionary dictionary;
  if (dictionary.LoadWordList(path) != 1) std::abort();  // a small file always loads
  std::string text(reinterpret_cast<const char*>(data), size);
  int checked = 0;
  for (size_t at = 0; at < text.size() && checked < 20;) {
    size_t end = at;
    while (end < text.size() && IsLetter(text[end])) ++end;
    bool alone = end > at && end - at <= 40 && (at == 0 || IsSpace(text[at - 1])) &&
                 (end == text.size() || IsSpace(text[end]));
    if (alone) {
      ++checked;
      if (!dictionary.IsCorrect(text.substr(at, end - at))) std::abort();
    }
    at = end > at ? end : at + 1;
  }
  return 0;
}
