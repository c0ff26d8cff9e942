// The plug-in frame: the binary contract between the host and a plug-in.
//
// Both plug-ins (email, wordsift) are built on this one frame. It fixes
//   - the calling convention of every export, routine and host service
//     (FRAME_CALL: __stdcall, 32-bit arguments, on every target);
//   - the per-object record the host allocates (ObjectRecord, 248 bytes,
//     bytes 0-183 the host's, the plug-in's fields from 184);
//   - the stored settings handed to CreateRunObject (a 28-byte host header,
//     then the plug-in's fields);
//   - the record GetRunObjectInfos fills (RoutineTables);
//   - the host services reached through ObjectRecord::hostServices.
//
// HOW A PLUG-IN PLUGS IN
//   frame/exports.cc holds every exported entry point and is compiled into
//   each plug-in's shared library. It asks the plug-in for its description
//   through one function the plug-in defines:
//
//       const frame::PluginDescription& frame::ThisPlugin();
//
//   (email/plugin_frame.cc, wordsift/plugin_frame.cc). The description names
//   the routine tables, the settings size, the identifier, the object
//   creation and destruction and the application hooks.
//
//   The routine tables themselves live in email/routine_tables.cc and
//   wordsift/routine_tables.cc (declared in email/routine_tables.h and
//   wordsift/routine_tables.h), one array per kind at the full count. Every
//   entry not built yet points at a stub that returns 0; replace an entry by
//   pointing it at the real routine. Nothing in frame/ needs to change.
//
// WRITING A ROUTINE
//   int32_t FRAME_CALL MyCondition(frame::ObjectRecord* record, int32_t p1, int32_t p2);
//   int16_t FRAME_CALL MyAction(frame::ObjectRecord* record, int32_t p1, int32_t p2);
//   int32_t FRAME_CALL MyExpression(frame::ObjectRecord* record, int32_t handle);
//
//   - Conditions and actions with at most two parameters get them as p1, p2:
//     an integer's value, or the address of NUL-terminated text
//     (frame::Text(p1)). Text is valid only during the call.
//   - Actions with three or more parameters ignore p1, p2 and fetch every
//     parameter with frame::GetParameter, in declared order, first thing.
//   - Expressions fetch every parameter once, in order, before any check:
//     frame::FirstExpressionParameter(record, kind, handle), then
//     frame::NextExpressionParameter(record, kind, handle) for each further.
//   - A text expression calls frame::SetStringResult(record) after fetching
//     its parameters and returns the text's address (frame::TextResult).
//   - Nothing may be thrown out of a routine. The frame hands the host
//     trampolines that stop any exception that escapes all the same
//     (frame/barrier.h): one debug-log line, the plug-in's afterFailure
//     hook, and the routine's failure value.
//
// Thread safety: routines and exports are called on the host's thread.
// frame::PostCondition is the only service other threads may call.
#ifndef FRAME_FRAME_H_
#define FRAME_FRAME_H_

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define FRAME_CALL __stdcall
#else
#define FRAME_CALL __attribute__((stdcall))
#endif

namespace frame {

static_assert(sizeof(void*) == 4, "the plug-ins are 32-bit");

struct ObjectRecord;

// A host service: (record, a, b) -> 32-bit result.
using ServiceFunction = uint32_t(FRAME_CALL*)(ObjectRecord* record, uint32_t a, uint32_t b);

// The host's table of services; only the six at these byte offsets are
// part of the contract, everything else belongs to the host.
struct HostServices {
  uint8_t hostArea0[0x360];
  ServiceFunction triggerCondition;  // 0x360 (condition index, 0)
  ServiceFunction postCondition;     // 0x364 (condition index, 0)
  uint8_t hostArea1[0x36c - 0x368];
  ServiceFunction getFirstExpressionParameter;  // 0x36c (kind, handle)
  ServiceFunction getNextExpressionParameter;   // 0x370 (kind, handle)
  uint8_t hostArea2[0x394 - 0x374];
  ServiceFunction allocateString;  // 0x394 (size, 0)
  uint8_t hostArea3[0x3a0 - 0x398];
  ServiceFunction getParameter;  // 0x3a0 (kind, 0)
};
static_assert(offsetof(HostServices, triggerCondition) == 0x360, "layout");
static_assert(offsetof(HostServices, postCondition) == 0x364, "layout");
static_assert(offsetof(HostServices, getFirstExpressionParameter) == 0x36c, "layout");
static_assert(offsetof(HostServices, getNextExpressionParameter) == 0x370, "layout");
static_assert(offsetof(HostServices, allocateString) == 0x394, "layout");
static_assert(offsetof(HostServices, getParameter) == 0x3a0, "layout");

// ObjectRecord::resultFlags bit of an expression that returns text.
constexpr uint16_t kStringResult = 0x8000;

constexpr size_t kObjectRecordSize = 248;
constexpr size_t kPluginFieldsOffset = 184;
constexpr size_t kPluginFieldsSize = kObjectRecordSize - kPluginFieldsOffset;  // 64

// The per-object record; the host allocates and owns it.
struct ObjectRecord {
  uint8_t hostArea0[8];
  HostServices* hostServices;  // 8
  uint8_t hostArea1[124 - 12];
  uint16_t resultFlags;  // 124
  uint8_t hostArea2[kPluginFieldsOffset - 126];
  alignas(4) uint8_t pluginFields[kPluginFieldsSize];  // 184..247
};
static_assert(offsetof(ObjectRecord, hostServices) == 8, "layout");
static_assert(offsetof(ObjectRecord, resultFlags) == 124, "layout");
static_assert(offsetof(ObjectRecord, pluginFields) == 184, "layout");
static_assert(sizeof(ObjectRecord) == kObjectRecordSize, "layout");

// The plug-in's fields as its own struct T, placed at offset 184.
// REQUIRES: T fits in 64 bytes; construct it with placement new in
// CreateRunObject and destroy it in DestroyRunObject.
template <class T>
inline T* PluginFields(ObjectRecord* record) {
  static_assert(sizeof(T) <= kPluginFieldsSize, "plug-in fields exceed the record");
  static_assert(alignof(T) <= 4, "plug-in fields must be 4-byte aligned at most");
  return reinterpret_cast<T*>(record->pluginFields);
}

// Stored settings: bytes 0-27 are the host's header (never read by a
// plug-in); the plug-in's fields start at 28. Whole size: settingsSize.
constexpr size_t kSettingsHeaderSize = 28;
inline const uint8_t* SettingsFields(const void* settings) {
  return static_cast<const uint8_t*>(settings) + kSettingsHeaderSize;
}

// The three kinds of routine.
using ConditionRoutine = int32_t(FRAME_CALL*)(ObjectRecord* record, int32_t p1, int32_t p2);
using ActionRoutine = int16_t(FRAME_CALL*)(ObjectRecord* record, int32_t p1, int32_t p2);
using ExpressionRoutine = int32_t(FRAME_CALL*)(ObjectRecord* record, int32_t handle);

// The record GetRunObjectInfos fills. Byte 25 is the host's and is never
// written.
struct RoutineTables {
  const ConditionRoutine* conditions;    // 0
  const ActionRoutine* actions;          // 4
  const ExpressionRoutine* expressions;  // 8
  uint16_t conditionCount;               // 12
  uint16_t actionCount;                  // 14
  uint16_t expressionCount;              // 16
  uint16_t settingsSize;                 // 18
  uint32_t hostOptions;                  // 20
  uint8_t hostByte;                      // 24
  uint8_t notWritten;                    // 25
  uint16_t hostHalf;                     // 26
  uint32_t identifier;                   // 28
  uint16_t hostTrailer;                  // 32
};
static_assert(offsetof(RoutineTables, actions) == 4, "layout");
static_assert(offsetof(RoutineTables, expressions) == 8, "layout");
static_assert(offsetof(RoutineTables, conditionCount) == 12, "layout");
static_assert(offsetof(RoutineTables, actionCount) == 14, "layout");
static_assert(offsetof(RoutineTables, expressionCount) == 16, "layout");
static_assert(offsetof(RoutineTables, settingsSize) == 18, "layout");
static_assert(offsetof(RoutineTables, hostOptions) == 20, "layout");
static_assert(offsetof(RoutineTables, hostByte) == 24, "layout");
static_assert(offsetof(RoutineTables, notWritten) == 25, "layout");
static_assert(offsetof(RoutineTables, hostHalf) == 26, "layout");
static_assert(offsetof(RoutineTables, identifier) == 28, "layout");
static_assert(offsetof(RoutineTables, hostTrailer) == 32, "layout");

constexpr uint32_t kEmailIdentifier = 0x4D41494C;     // 'M' 'A' 'I' 'L'
constexpr uint32_t kWordsiftIdentifier = 0x47724D5F;  // 'G' 'r' 'M' '_'

// One string resource: identifier and text (see frame/strings.h).
struct StringResource {
  uint32_t id;
  const char* text;
};

// What a plug-in tells the frame about itself.
struct PluginDescription {
  const ConditionRoutine* conditions;
  uint16_t conditionCount;
  const ActionRoutine* actions;
  uint16_t actionCount;
  const ExpressionRoutine* expressions;
  uint16_t expressionCount;
  uint16_t settingsSize;  // whole SettingsRecord, header included
  uint32_t identifier;
  // CreateRunObject: fill the plug-in fields from the settings; returns 0.
  int16_t (*createRunObject)(ObjectRecord* record, const uint8_t* settings);
  // DestroyRunObject: release what the plug-in fields own; returns 0.
  int16_t (*destroyRunObject)(ObjectRecord* record);
  int32_t (*startApp)();
  int32_t (*endApp)();            // nullptr in a plug-in without EndApp
  const StringResource* strings;  // the string table, for the Linux look-up
  size_t stringCount;
  // The exception barrier's hooks (frame/barrier.h); each may be nullptr.
  // usable: false for a record whose object could not be built; its
  // routines then answer their failure value without running.
  bool (*usable)(ObjectRecord* record);
  // afterFailure: brings the object back to a consistent state after an
  // exception stopped one of its routines (record is null for StartApp and
  // EndApp). Must not throw.
  void (*afterFailure)(ObjectRecord* record);
  // writeLog: appends one line to the plug-in's debug log. Must not throw.
  void (*writeLog)(const char* line);
};

// Defined once by each plug-in.
const PluginDescription& ThisPlugin();

// ---- Parameter kinds ----
constexpr int32_t kParamOwnForm = -1;  // GetParameter: the parameter as it is
constexpr int32_t kParamInteger = 0;
constexpr int32_t kParamText = 1;  // expression parameters

// A text parameter's address.
inline const char* Text(int32_t param) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(static_cast<uint32_t>(param)));
}
// A text result: the value an expression returns for `text`.
inline int32_t TextResult(const char* text) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(text));
}

// ---- Host services, for routines (host's thread unless noted) ----

// Next parameter of the running action (first call: first parameter).
inline int32_t GetParameter(ObjectRecord* record, int32_t kind) {
  return static_cast<int32_t>(
      record->hostServices->getParameter(record, static_cast<uint32_t>(kind), 0));
}
inline const char* GetTextParameter(ObjectRecord* record) {
  return Text(GetParameter(record, kParamOwnForm));
}
// First / following parameter of the running expression; `handle` is the
// expression's second argument.
inline int32_t FirstExpressionParameter(ObjectRecord* record, int32_t kind, int32_t handle) {
  return static_cast<int32_t>(record->hostServices->getFirstExpressionParameter(
      record, static_cast<uint32_t>(kind), static_cast<uint32_t>(handle)));
}
inline int32_t NextExpressionParameter(ObjectRecord* record, int32_t kind, int32_t handle) {
  return static_cast<int32_t>(record->hostServices->getNextExpressionParameter(
      record, static_cast<uint32_t>(kind), static_cast<uint32_t>(handle)));
}
// Marks the running expression's result as text.
inline void SetStringResult(ObjectRecord* record) { record->resultFlags |= kStringResult; }
// Host-owned writable memory of `size` bytes that outlives the call.
inline char* AllocateString(ObjectRecord* record, uint32_t size) {
  return reinterpret_cast<char*>(
      static_cast<uintptr_t>(record->hostServices->allocateString(record, size, 0)));
}
// Runs the events on condition `index` of this object now, on this thread.
inline void TriggerCondition(ObjectRecord* record, int32_t index) {
  record->hostServices->triggerCondition(record, static_cast<uint32_t>(index), 0);
}
// Any thread: queues condition `index` for the host's thread, returns at once.
inline void PostCondition(ObjectRecord* record, int32_t index) {
  record->hostServices->postCondition(record, static_cast<uint32_t>(index), 0);
}

}  // namespace frame

#endif  // FRAME_FRAME_H_
