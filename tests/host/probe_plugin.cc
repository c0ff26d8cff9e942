// A small plug-in that exercises every host service, so that our host can
// be tested on its own. Routines:
//   condition 0 (a, b): a + b          condition 1 (text): its length
//   action 0 (int, text, int) via GetParameter: stores sum and text
//   action 1 (a): stores a             action 2: TriggerCondition(2)
//   action 3 (n): a thread posts condition 3 n times
//   action 4: asks GetParameter once more than it was given (overrun)
//   action 5 (text): a message box with that text, title "Probe"
//   action 6: a thread triggers condition 2 (a misuse the host counts)
//   expression 0 (int, int): sum       expression 1 (text, int): text repeated, AllocateString
//   expression 2: stored number        expression 3: stored text (object-owned)
//   expression 4: 1 when StringResult was clear at entry
//   expression 5 (text as kind 0, int as kind 1): number + text length
// and, for the exception barrier (kind 0 std::bad_alloc, 1 std::length_error,
// 2 an int; the barrier logs to a list that expression 7 reads and its
// after-failure hook sets the stored number to -1):
//   condition 4 (kind): throws         action 7 (kind): stores 5, throws
//   expression 6 (kind): marks its result as text, throws
//   expression 7: the barrier's log lines so far (AllocateString)
//   settings byte 29 nonzero: CreateRunObject throws before the object is
//   built, so the record is not usable
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "frame/frame.h"
#include "frame/stubs.h"
#include "platform/platform.h"

namespace {

struct ProbeFields {
  int32_t number;
  std::string* text;
  std::thread* poster;
};

ProbeFields* Fields(frame::ObjectRecord* record) {
  return frame::PluginFields<ProbeFields>(record);
}

void JoinPoster(ProbeFields* fields) {
  if (fields->poster == nullptr) return;
  fields->poster->join();
  delete fields->poster;
  fields->poster = nullptr;
}

std::string barrierLog;

// A text parameter; a parameter fetched past the last one is a null text.
const char* TextOf(int32_t param) {
  const char* text = frame::Text(param);
  return text != nullptr ? text : "";
}

void Throw(int32_t kind) {
  if (kind == 0) throw std::bad_alloc();
  if (kind == 1) throw std::length_error("probe length");
  throw kind;
}

int32_t FRAME_CALL Sum(frame::ObjectRecord*, int32_t a, int32_t b) { return a + b; }
int32_t FRAME_CALL Length(frame::ObjectRecord*, int32_t text, int32_t) {
  return static_cast<int32_t>(std::strlen(TextOf(text)));
}

int16_t FRAME_CALL StoreThree(frame::ObjectRecord* record, int32_t, int32_t) {
  int32_t first = frame::GetParameter(record, frame::kParamInteger);
  const char* text = TextOf(frame::GetParameter(record, frame::kParamOwnForm));
  int32_t third = frame::GetParameter(record, frame::kParamInteger);
  Fields(record)->number = first + third;
  *Fields(record)->text = text;
  return 0;
}
int16_t FRAME_CALL StoreOne(frame::ObjectRecord* record, int32_t a, int32_t) {
  Fields(record)->number = a;
  return 0;
}
int16_t FRAME_CALL Trigger(frame::ObjectRecord* record, int32_t, int32_t) {
  Fields(record)->number = 7;  // what handlers see meanwhile
  frame::TriggerCondition(record, 2);
  Fields(record)->number = 8;
  return 0;
}
int16_t FRAME_CALL PostMany(frame::ObjectRecord* record, int32_t count, int32_t) {
  JoinPoster(Fields(record));
  Fields(record)->poster = new std::thread([record, count] {
    for (int32_t i = 0; i < count; ++i) frame::PostCondition(record, 3);
  });
  return 0;
}
int16_t FRAME_CALL Overrun(frame::ObjectRecord* record, int32_t, int32_t) {
  Fields(record)->number = frame::GetParameter(record, frame::kParamInteger);
  return 0;
}

int16_t FRAME_CALL Box(frame::ObjectRecord*, int32_t text, int32_t) {
  platform::ShowMessageBox(TextOf(text), "Probe");
  return 0;
}

int16_t FRAME_CALL TriggerFromThread(frame::ObjectRecord* record, int32_t, int32_t) {
  std::thread([record] { frame::TriggerCondition(record, 2); }).join();
  return 0;
}

int32_t FRAME_CALL ThrowingCondition(frame::ObjectRecord*, int32_t kind, int32_t) {
  Throw(kind);
  return 1;
}
int16_t FRAME_CALL ThrowingAction(frame::ObjectRecord* record, int32_t kind, int32_t) {
  Fields(record)->number = 5;
  Throw(kind);
  return 1;
}
int32_t FRAME_CALL ThrowingText(frame::ObjectRecord* record, int32_t handle) {
  int32_t kind = frame::FirstExpressionParameter(record, frame::kParamInteger, handle);
  frame::SetStringResult(record);
  Throw(kind);
  return 1;
}
int32_t FRAME_CALL BarrierLog(frame::ObjectRecord* record, int32_t) {
  char* memory = frame::AllocateString(record, static_cast<uint32_t>(barrierLog.size() + 1));
  std::memcpy(memory, barrierLog.c_str(), barrierLog.size() + 1);
  frame::SetStringResult(record);
  return frame::TextResult(memory);
}

int32_t FRAME_CALL AddNumbers(frame::ObjectRecord* record, int32_t handle) {
  int32_t a = frame::FirstExpressionParameter(record, frame::kParamInteger, handle);
  int32_t b = frame::NextExpressionParameter(record, frame::kParamInteger, handle);
  return a + b;
}
int32_t FRAME_CALL Repeat(frame::ObjectRecord* record, int32_t handle) {
  std::string text =
      TextOf(frame::FirstExpressionParameter(record, frame::kParamText, handle));
  int32_t times = frame::NextExpressionParameter(record, frame::kParamInteger, handle);
  std::string result;
  for (int32_t i = 0; i < times; ++i) result += text;
  char* memory = frame::AllocateString(record, static_cast<uint32_t>(result.size() + 1));
  std::memcpy(memory, result.c_str(), result.size() + 1);
  frame::SetStringResult(record);
  return frame::TextResult(memory);
}
int32_t FRAME_CALL StoredNumber(frame::ObjectRecord* record, int32_t) {
  return Fields(record)->number;
}
int32_t FRAME_CALL StoredText(frame::ObjectRecord* record, int32_t) {
  frame::SetStringResult(record);
  return frame::TextResult(Fields(record)->text->c_str());
}
int32_t FRAME_CALL FlagWasClear(frame::ObjectRecord* record, int32_t) {
  return (record->resultFlags & frame::kStringResult) == 0 ? 1 : 0;
}
int32_t FRAME_CALL Converted(frame::ObjectRecord* record, int32_t handle) {
  int32_t number = frame::FirstExpressionParameter(record, frame::kParamInteger, handle);
  const char* text = TextOf(frame::NextExpressionParameter(record, frame::kParamText, handle));
  return number + static_cast<int32_t>(std::strlen(text));
}

const frame::ConditionRoutine kConditions[] = {Sum, Length, frame::NotBuiltCondition,
                                               frame::NotBuiltCondition, ThrowingCondition};
const frame::ActionRoutine kActions[] = {StoreThree, StoreOne, Trigger,           PostMany,
                                         Overrun,    Box,      TriggerFromThread, ThrowingAction};
const frame::ExpressionRoutine kExpressions[] = {AddNumbers, Repeat,       StoredNumber, StoredText,
                                                 FlagWasClear, Converted, ThrowingText, BarrierLog};

int16_t Create(frame::ObjectRecord* record, const uint8_t* settings) {
  ProbeFields* fields = Fields(record);
  fields->text = nullptr;
  fields->poster = nullptr;
  if (frame::SettingsFields(settings)[1] != 0) throw std::bad_alloc();
  fields->number = frame::SettingsFields(settings)[0];
  fields->text = new std::string;
  return 0;
}
int16_t Destroy(frame::ObjectRecord* record) {
  JoinPoster(Fields(record));
  delete Fields(record)->text;
  return 0;
}
int32_t Start() { return 1; }

bool Usable(frame::ObjectRecord* record) { return Fields(record)->text != nullptr; }
void AfterFailure(frame::ObjectRecord* record) {
  if (record != nullptr && Usable(record)) Fields(record)->number = -1;
}
void WriteLog(const char* line) { barrierLog += line; }

const frame::StringResource kStrings[] = {{1, "ZNQ"}, {2, "Probe"}};

}  // namespace

const frame::PluginDescription& frame::ThisPlugin() {
  static const PluginDescription description = {
      kConditions,  sizeof(kConditions) / sizeof(kConditions[0]),
      kActions,     sizeof(kActions) / sizeof(kActions[0]),
      kExpressions, sizeof(kExpressions) / sizeof(kExpressions[0]),
      30,
      0x50524F42,  // 'P' 'R' 'O' 'B'
      Create,       Destroy,
      Start,        nullptr,
      kStrings,     sizeof(kStrings) / sizeof(kStrings[0]),
      Usable,       AfterFailure,
      WriteLog,
  };
  return description;
}
