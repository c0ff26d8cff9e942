// libFuzzer target over the word-list loader: any file loads without a
// fault into a fresh dictionary, and a word that stands alone on its line
// (ASCII letters only, separated by white space) is correct afterwards,
// unless its line holds a byte above 127 (a line that is not valid UTF-8 is
// left out) or is a first line of settings (#!wordsift).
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
  const bool settings_line = text.compare(0, 10, "#!wordsift") == 0;
  auto line_is_plain = [&](size_t at) {
    size_t first = text.rfind('\n', at);
    first = first == std::string::npos ? 0 : first + 1;
    if (first == 0 && settings_line) return false;
    size_t last = text.find('\n', at);
    if (last == std::string::npos) last = text.size();
    for (size_t k = first; k < last; ++k) {
      if (static_cast<unsigned char>(text[k]) >= 0x80) return false;
    }
    return true;
  };
  for (size_t at = 0; at < text.size() && checked < 20;) {
    size_t end = at;
    while (end < text.size() && IsLetter(text[end])) ++end;
    bool alone = end > at && end - at <= 40 && (at == 0 || IsSpace(text[at - 1])) &&
                 (end == text.size() || IsSpace(text[end]));
    if (alone && line_is_plain(at)) {
      ++checked;
      if (!dictionary.IsCorrect(text.substr(at, end - at))) std::abort();
    }
    at = end > at ? end : at + 1;
  }
  return 0;
}
