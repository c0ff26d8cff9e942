// The text parser: walks a text through check keys, ignore keys, escape
// texts and quote texts, and hands every word it finds to a callback.
//
// Outside every key the parser is neutral; a check key (start and end text)
// opens a region whose words are checked, an ignore key one that is skipped.
// An escape text hides itself and the one character after it; a quote text
// flips an inside-quotes flag, within which key delimiters do not count.
//
// Empty escape or quote texts, and keys with an empty start or end text,
// are passed over when matching (an empty text would match everywhere).
//
// Thread safety: a TextParser is plain data. ParseText reads it and may run
// on any thread as long as nobody changes the parser meanwhile (the parse
// thread works on its own copy).
#ifndef WORDSIFT_TEXT_PARSER_H_
#define WORDSIFT_TEXT_PARSER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wordsift/system_text.h"

namespace wordsift {

// One entry of either key list.
struct ParseKey {
  std::string start;         // text that opens the region
  std::string end;           // text that closes it
  bool allowQuotes = false;  // quote texts count inside the region
  bool allowEscapes = true;  // escape texts count inside the region

  // A key with an empty start or end text can never be matched.
  bool Usable() const { return !start.empty() && !end.empty(); }
};

// Called for each word found: the word, its index (position at the report
// minus the word's length) and the caller's object.
using ParseWordCallback = void (*)(std::string_view word, int32_t index, void* object);
// Asked at every step of a parse; answering true ends the parse at once
// (ParseText unwinds and returns false without reporting anything more).
using ParseStopCallback = bool (*)(void* object);

struct TextParser {
  ParseWordCallback onWord = nullptr;
  ParseStopCallback onCheckStop = nullptr;
  // Without onCheckStop: when set, the parse ends as onCheckStop answering
  // true would once *stopState holds stopValue (read wherever onCheckStop
  // would be asked).
  const std::atomic<int16_t>* stopState = nullptr;
  int16_t stopValue = 0;
  std::vector<ParseKey> checkKeys;   // regions whose words are checked
  std::vector<ParseKey> ignoreKeys;  // regions that are skipped
  std::vector<std::string> escapes;  // in the order added
  std::vector<std::string> quotes;   // in the order added
  bool checkInNeutral = false;       // words outside every key are checked
  bool quotesInNeutral = false;      // quote texts count outside every key
  bool escapesInNeutral = false;     // escape texts count outside every key
  bool escapesInQuotes = false;      // escape texts count inside quotes
  // The charset of the texts parsed; null: the system code page.
  const TextCharset* charset = nullptr;

  // Empties the four lists; the flags and callbacks stay.
  void ResetLists();
};

// True when the character at `position` of `text` (in the system code
// page) does not belong to a word. Letters (of every script, with their
// marks) and digits belong to words; an apostrophe (' or U+2019) or a hyphen
// does only between two letters or digits (outside the text counts as a
// space). Every other character breaks words. REQUIRES: position <
// text.size().
bool IsWordBreak(std::string_view text, size_t position);

// Walks `text` with `parser`, calling parser.onWord for each word and
// parser.onCheckStop (when set; else reading parser.stopState) at every
// position and around every word.
// Returns true when the text was walked to its end, false when onCheckStop
// asked to stop. REQUIRES: parser.onWord is set.
bool ParseText(const TextParser& parser, std::string_view text, void* object);

}  // namespace wordsift

#endif  // WORDSIFT_TEXT_PARSER_H_
