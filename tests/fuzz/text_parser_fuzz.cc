// libFuzzer target over the wordsift text parser with random keys, quotes,
// escapes and flags. Every word reported (the end of a check key reports
// even an empty one) is made of the text's word bytes
// (letters, digits, apostrophes and hyphens, and whole UTF-8 letters beyond
// ASCII) and its index (the position at
// the report minus its length) lies inside the text; the reports come in
// order.
// Input: a flags byte, then up to four check keys, four ignore keys (start
// NUL end NUL), two escapes and two quotes (each NUL-ended), then the text.
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_input.h"
#include "wordsift/text_parser.h"
#include "wordsift/unicode.h"

namespace {

struct Walk {
  std::string_view text;
  int64_t lastReport = 0;
};

bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' ||
         c == '-';
}

void OnWord(std::string_view word, int32_t index, void* object) {
  Walk* walk = static_cast<Walk*>(object);
  if (index < 0 || static_cast<size_t>(index) + word.size() > walk->text.size()) {
    std::abort();
  }
  for (char c : word) {
    if (!IsWordByte(c) && static_cast<unsigned char>(c) < 0x80) std::abort();
  }
  if (!wordsift::unicode::IsValidUtf8(word)) std::abort();
  int64_t report = index + static_cast<int64_t>(word.size());
  if (report < walk->lastReport) std::abort();  // in order
  walk->lastReport = report;
}

bool NeverStop(void*) { return false; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  wordsift::TextParser parser;
  uint8_t flags = input.Byte();
  parser.checkInNeutral = flags & 1;
  parser.quotesInNeutral = flags & 2;
  parser.escapesInNeutral = flags & 4;
  parser.escapesInQuotes = flags & 8;
  uint8_t counts = input.Byte();
  for (int i = 0; i < (counts & 3); ++i) {
    wordsift::ParseKey key{input.Text(), input.Text(), (flags & 16) != 0, (flags & 32) != 0};
    parser.checkKeys.push_back(key);
  }
  for (int i = 0; i < ((counts >> 2) & 3); ++i) {
    wordsift::ParseKey key{input.Text(), input.Text(), (flags & 64) != 0, (flags & 128) != 0};
    parser.ignoreKeys.push_back(key);
  }
  for (int i = 0; i < ((counts >> 4) & 3); ++i) parser.escapes.push_back(input.Text());
  for (int i = 0; i < ((counts >> 6) & 3); ++i) parser.quotes.push_back(input.Text());
  std::string text = input.Rest();
  parser.onWord = OnWord;
  parser.onCheckStop = NeverStop;
  Walk walk{text};
  if (!wordsift::ParseText(parser, text, &walk)) std::abort();  // nobody asked it to stop
  return 0;
}
