/*
 * Turns named script values into the fixed binary settings record of a wordsift object. Set parses
 * one name and value at a time into the fields, appending for the list settings, and Bytes later
 * writes all fields at fixed offsets into a zero-filled buffer. The Put helpers rely on that zero
 * fill for terminators and unused slots, and they do no bounds checks against the buffer, so
 * offsets, slot sizes and slot counts must agree with the record size.
 */
#include "host/settings.h"

#include <cstdlib>
#include <cstring>

namespace host {
namespace {

// The last list starts at 5981 and takes 5 slots of 9 bytes, ending at 6026; the two bytes after
// it stay zero.
constexpr size_t kWordsiftSize = 6028;

// Copies at most slot - 1 bytes and writes no terminator itself: the last byte of the slot is
// still zero from the buffer's creation. A slot of 19 thus holds 18 characters. The slot size must
// be at least 1, or the subtraction wraps.
void PutText(std::vector<uint8_t>* bytes, size_t offset, size_t slot, const std::string& text) {
  size_t length = text.size() < slot - 1 ? text.size() : slot - 1;
  std::memcpy(bytes->data() + offset, text.data(), length);
}

// Shifting writes the low byte first whatever the byte order of the machine: 10 becomes 0A 00 00
// 00. The unsigned copy gives negative values their two's complement bytes.
void PutInt(std::vector<uint8_t>* bytes, size_t offset, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutList(std::vector<uint8_t>* bytes, size_t offset, size_t slot, size_t slots,
             const std::vector<std::string>& texts) {
  for (size_t i = 0; i < texts.size() && i < slots; ++i) {
    PutText(bytes, offset + i * slot, slot, texts[i]);
  }
}

void PutKeys(std::vector<uint8_t>* bytes, size_t offset, const std::vector<KeySetting>& keys) {
  for (size_t i = 0; i < keys.size() && i < 30; ++i) {
    // A key takes 68 bytes: 31 for start, 33 for end and 4 for the flags. Key 1 of a list at 1856
    // therefore starts at 1924, with its flags at 1988.
    size_t slot = offset + i * 68;
    PutText(bytes, slot, 31, keys[i].start);
    PutText(bytes, slot + 31, 33, keys[i].end);
    // Any nonzero flags word marks a used slot; 4 allows quotes.
    PutInt(bytes, slot + 64, keys[i].allowQuotes ? 5 : 1);
  }
}

bool ParseInt(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8. The check of end then
  // rejects trailing characters, as in "12a".
  long parsed = std::strtol(text.c_str(), &end, 0);
  if (*end != '\0') return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

// "start,end" or "start,end,1" (allow quotes).
bool ParseKey(const std::string& text, KeySetting* key) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  key->start = text.substr(0, comma);
  std::string rest = text.substr(comma + 1);
  // Searching from the right lets the end text hold commas itself: "a,b,1" gives end "b" with
  // quotes allowed, while "a,b,c" gives end "b,c" because "c" is no flag.
  size_t second = rest.rfind(',');
  key->allowQuotes = false;
  if (second != std::string::npos &&
      (rest.substr(second + 1) == "1" || rest.substr(second + 1) == "0")) {
    key->allowQuotes = rest.substr(second + 1) == "1";
    rest = rest.substr(0, second);
  }
  key->end = rest;
  return !key->start.empty();
}

}  // namespace

std::vector<uint8_t> WordsiftSettings::Bytes() const {
  std::vector<uint8_t> bytes(kWordsiftSize, 0);
  bytes[28] = static_cast<uint8_t>(contractionMode);
  bytes[30] = static_cast<uint8_t>(hyphenMode);
  PutInt(&bytes, 32, maxResults);
  PutInt(&bytes, 36, minRelevance);
  PutInt(&bytes, 40, startGapCost);
  PutInt(&bytes, 44, continueGapCost);
  // The lists adjoin: 60 slots of 19 bytes from 48 end at 1188, where the contractions begin.
  // Changing a slot size or count moves everything after it.
  PutList(&bytes, 48, 19, 60, bases);
  PutList(&bytes, 1188, 11, 60, contractions);
  bytes[1848] = escapesInQuotes ? 1 : 0;
  bytes[1849] = flagDoubleWords ? 1 : 0;
  bytes[1850] = checkInNeutral ? 1 : 0;
  bytes[1851] = escapesInNeutral ? 1 : 0;
  bytes[1852] = quotesInNeutral ? 1 : 0;
  PutKeys(&bytes, 1856, checkKeys);
  PutKeys(&bytes, 3896, ignoreKeys);
  PutList(&bytes, 5936, 9, 5, quotes);
  PutList(&bytes, 5981, 9, 5, escapes);
  return bytes;
}

bool WordsiftSettings::Set(const std::string& name, const std::string& value) {
  int32_t number = 0;
  bool isNumber = ParseInt(value, &number);
  struct IntField {
    const char* name;
    int32_t* field;
  };
  // The table needs int32_t pointers while these two fields are plain int, so it points at local
  // copies. Both are written back after a match, which leaves an unmatched one as it was.
  int32_t contraction = contractionMode, hyphen = hyphenMode;
  IntField ints[] = {{"contractionMode", &contraction}, {"hyphenMode", &hyphen},
                     {"maxResults", &maxResults},       {"minRelevance", &minRelevance},
                     {"startGapCost", &startGapCost},   {"continueGapCost", &continueGapCost}};
  for (IntField& f : ints) {
    if (name != f.name) continue;
    if (!isNumber) return false;
    *f.field = number;
    contractionMode = contraction;
    hyphenMode = hyphen;
    return true;
  }
  struct FlagField {
    const char* name;
    bool* field;
  };
  FlagField flags[] = {{"escapesInQuotes", &escapesInQuotes},
                       {"flagDoubleWords", &flagDoubleWords},
                       {"checkInNeutral", &checkInNeutral},
                       {"escapesInNeutral", &escapesInNeutral},
                       {"quotesInNeutral", &quotesInNeutral}};
  for (FlagField& f : flags) {
    if (name != f.name) continue;
    // Flags take numbers as well: 0 is false and any other number true, but a word such as "true"
    // is refused.
    if (!isNumber) return false;
    *f.field = number != 0;
    return true;
  }
  if (name == "base") return bases.push_back(value), true;
  if (name == "contraction") return contractions.push_back(value), true;
  if (name == "quote") return quotes.push_back(value), true;
  if (name == "escape") return escapes.push_back(value), true;
  KeySetting key;
  if (name == "checkKey" || name == "ignoreKey") {
    // The key is appended after it has parsed, so a malformed value leaves both lists unchanged.
    if (!ParseKey(value, &key)) return false;
    (name == "checkKey" ? checkKeys : ignoreKeys).push_back(key);
    return true;
  }
  return false;
}

}  // namespace host
