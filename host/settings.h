// Stored-settings records for the plug-ins, built from named fields, as the
// authoring tool would store them (whole record, host header included).
//
// Thread safety: plain values.
#ifndef HOST_SETTINGS_H_
#define HOST_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// One key of a wordsift key list.
struct KeySetting {
  std::string start;
  std::string end;
  bool allowQuotes = false;
};

// A wordsift object's 6028-byte settings. Lists longer than their slots
// (60 bases, 60 contractions, 30 keys each, 5 quotes, 5 escapes) and texts
// longer than a slot are cut to fit, always NUL-terminated.
struct WordsiftSettings {
  int contractionMode = 0;
  int hyphenMode = 0;
  int32_t maxResults = 10;
  int32_t minRelevance = 0;
  int32_t startGapCost = 10;
  int32_t continueGapCost = 2;
  std::vector<std::string> bases;
  std::vector<std::string> contractions;
  bool escapesInQuotes = false;
  bool flagDoubleWords = false;
  bool checkInNeutral = true;
  bool escapesInNeutral = false;
  bool quotesInNeutral = false;
  std::vector<KeySetting> checkKeys;
  std::vector<KeySetting> ignoreKeys;
  std::vector<std::string> quotes;
  std::vector<std::string> escapes;

  std::vector<uint8_t> Bytes() const;
  // Sets one field by name from a script's text ("maxResults", "base",
  // "checkKey" as start,end[,quotes] ...). False for an unknown name or a
  // malformed value.
  bool Set(const std::string& name, const std::string& value);
};

}  // namespace host

#endif  // HOST_SETTINGS_H_
