#include "host/routine_ids.h"

namespace host {
namespace {

// Email spaces its texts 5 apart from 5000 / 6000 / 7000, with these
// exceptions among the actions: one text at 5107, and the three disk-mail
// actions 34-36 whose texts run 5175, 5165, 5170.
uint32_t EmailActionId(int index) {
  if (index < 0 || index >= 42) return 0;
  if (index <= 21) return 5000 + 5 * index;
  if (index == 22) return 5107;
  if (index == 34) return 5175;
  if (index == 35) return 5165;
  if (index == 36) return 5170;
  return 5000 + 5 * (index - 1);
}

uint32_t EmailId(Kind kind, int index) {
  switch (kind) {
    case Kind::kCondition: return index >= 0 && index < 11 ? 6000 + 5 * index : 0;
    case Kind::kAction: return EmailActionId(index);
    default:
      // Expressions 35-37 have no name.
      if (index < 0 || index >= 69 || (index >= 35 && index <= 37)) return 0;
      return 7000 + 5 * index;
  }
}

// Wordsift spaces its texts 10 apart from 26000 / 25000 / 27000.
uint32_t WordsiftId(Kind kind, int index) {
  switch (kind) {
    case Kind::kCondition: return index >= 0 && index < 9 ? 26000 + 10 * index : 0;
    case Kind::kAction: return index >= 0 && index < 26 ? 25000 + 10 * index : 0;
    default: return index >= 0 && index < 10 ? 27000 + 10 * index : 0;
  }
}

}  // namespace

uint32_t RoutineTextId(uint32_t identifier, Kind kind, int index) {
  if (identifier == frame::kEmailIdentifier) return EmailId(kind, index);
  if (identifier == frame::kWordsiftIdentifier) return WordsiftId(kind, index);
  return 0;
}

}  // namespace host
