// Every exported entry point of a plug-in. Compiled into each plug-in's
// shared library; the plug-in's own part comes from frame::ThisPlugin().
// Editor-only entry points are stubs with fixed answers: these are
// run-time builds.
#include "frame/exports.h"

#include <cstring>

#include "frame/barrier.h"
#include "frame/fault_switch.h"
#include "frame/frame.h"
#include "platform/platform.h"

using frame::ObjectRecord;
using frame::RoutineTables;

extern "C" {

// Answers from a fixed table and reads no plug-in state, so each plug-in built on the frame gives
// the same values. A query not listed, such as 1, gets 0.
FRAME_EXPORT int32_t FRAME_CALL GetInfos(int32_t query) {
  switch (query) {
    case 0: return 768;
    case 6: return 3;
    case 7: return 228;
    default: return 0;
  }
}

// The unnamed parameters of these stubs still matter. Under __stdcall the called function removes
// its arguments from the stack, so the number and width declared must match what the host pushes:
// here four 32-bit values, 16 bytes. Dropping an unused one would leave the host's stack pointer
// wrong after the call.
FRAME_EXPORT int32_t FRAME_CALL LoadObject(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
FRAME_EXPORT void FRAME_CALL UnloadObject(uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT void FRAME_CALL PutObject(uint32_t, uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT void FRAME_CALL RemoveObject(uint32_t, uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT int32_t FRAME_CALL MakeIcon(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}
FRAME_EXPORT int32_t FRAME_CALL CreateObject(uint32_t, uint32_t, uint32_t) { return 0; }
FRAME_EXPORT const char* FRAME_CALL GetHelpFileName() { return nullptr; }
FRAME_EXPORT int32_t FRAME_CALL EditObject(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
FRAME_EXPORT void FRAME_CALL GetObjectRect(uint32_t, uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT void FRAME_CALL EditorDisplay(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT int32_t FRAME_CALL IsTransparent(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return 0;
}
FRAME_EXPORT void FRAME_CALL PrepareToWriteObject(uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT void FRAME_CALL UpdateFileNames(uint32_t, uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT int32_t FRAME_CALL EnumElts(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                         uint32_t) {
  return 0;
}
FRAME_EXPORT int32_t FRAME_CALL Initialize(uint32_t, uint32_t) { return 0; }
FRAME_EXPORT int32_t FRAME_CALL Free(uint32_t) { return 0; }
FRAME_EXPORT int32_t FRAME_CALL UsesFile(uint32_t, uint32_t) { return 0; }
FRAME_EXPORT void FRAME_CALL CreateFromFile(uint32_t, uint32_t, uint32_t) {}
// Seven parameters, so 28 bytes are removed on return although nothing is read.
FRAME_EXPORT void FRAME_CALL GetObjInfos(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                         uint32_t) {}

FRAME_EXPORT int16_t FRAME_CALL CreateRunObject(ObjectRecord* record, const uint8_t* settings,
                                                uint32_t) {
  // The explicit int16_t fixes Result, since the literal 0 alone would be deduced as int and clash
  // with it. Success also returns 0, so the host cannot tell a stopped creation by this value; the
  // plug-in's usable hook marks such a record instead, and its routines then give their failure
  // values.
  return frame::Barrier<int16_t>(record, "CreateRunObject", 0, 0, [&] {
    return frame::ThisPlugin().createRunObject(record, settings);
  });
}
FRAME_EXPORT int16_t FRAME_CALL DestroyRunObject(ObjectRecord* record, uint32_t) {
  // The record is passed along so that, if destruction is stopped by an exception, afterFailure
  // receives the object concerned.
  return frame::Barrier<int16_t>(record, "DestroyRunObject", 0, 0,
                                 [&] { return frame::ThisPlugin().destroyRunObject(record); });
}
FRAME_EXPORT int16_t FRAME_CALL HandleRunObject(ObjectRecord*) { return 1; }
FRAME_EXPORT int16_t FRAME_CALL DisplayRunObject(ObjectRecord*) { return 0; }
// Pausing and continuing do not reach the plug-in, so work it already has under way carries on.
FRAME_EXPORT int16_t FRAME_CALL PauseRunObject(ObjectRecord*) { return 0; }
FRAME_EXPORT int16_t FRAME_CALL ContinueRunObject(ObjectRecord*) { return 0; }

// Writes every field but byte 25, which stays as the host left it. The
// tables are the barrier's trampolines onto the plug-in's routines.
FRAME_EXPORT int16_t FRAME_CALL GetRunObjectInfos(uint32_t, RoutineTables* tables) {
  // Runs outside Barrier and only copies values; a step added here that can throw would need
  // Barrier around it.
  const frame::PluginDescription& plugin = frame::ThisPlugin();
  // The host gets the trampolines, not plugin.conditions, because a direct pointer would let an
  // exception escape into the host.
  tables->conditions = frame::ConditionTrampolines();
  tables->actions = frame::ActionTrampolines();
  tables->expressions = frame::ExpressionTrampolines();
  // Each trampoline table has 128 entries whatever the plug-in uses, so these counts tell the host
  // where the real routines end. With a count of 40, entries 0 to 39 are the plug-in's. A count
  // must not exceed kMaxRoutinesPerKind.
  tables->conditionCount = plugin.conditionCount;
  tables->actionCount = plugin.actionCount;
  tables->expressionCount = plugin.expressionCount;
  // The size covers the 28-byte host header as well: a plug-in with 100 bytes of its own fields
  // reports 128.
  tables->settingsSize = plugin.settingsSize;
  tables->hostOptions = 0;
  tables->hostByte = 100;
  tables->hostHalf = 0;
  tables->identifier = plugin.identifier;
  tables->hostTrailer = 1;
  return 1;
}

FRAME_EXPORT int32_t FRAME_CALL GetConditionMenu(uint32_t, uint32_t, uint32_t) { return 0; }
FRAME_EXPORT int32_t FRAME_CALL GetActionMenu(uint32_t, uint32_t, uint32_t) { return 0; }
FRAME_EXPORT int32_t FRAME_CALL GetExpressionMenu(uint32_t, uint32_t, uint32_t) { return 0; }
// The three code look-ups answer -1 and not 0, as 0 is also the index of the first entry in a
// routine table.
FRAME_EXPORT int16_t FRAME_CALL GetConditionCodeFromMenu(uint32_t, uint32_t) { return -1; }
FRAME_EXPORT int16_t FRAME_CALL GetActionCodeFromMenu(uint32_t, uint32_t) { return -1; }
FRAME_EXPORT int16_t FRAME_CALL GetExpressionCodeFromMenu(uint32_t, uint32_t) { return -1; }
// The string and title stubs take their arguments as plain numbers and write nothing, so a buffer
// passed by the host keeps its contents.
FRAME_EXPORT void FRAME_CALL GetConditionString(uint32_t, uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT void FRAME_CALL GetActionString(uint32_t, uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT void FRAME_CALL GetExpressionString(uint32_t, uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT void FRAME_CALL GetConditionTitle(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT void FRAME_CALL GetActionTitle(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT void FRAME_CALL GetExpressionTitle(uint32_t, uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT int32_t FRAME_CALL GetConditionInfos(uint32_t, uint32_t) { return 0; }
FRAME_EXPORT int32_t FRAME_CALL GetActionInfos(uint32_t, uint32_t) { return 0; }
FRAME_EXPORT int32_t FRAME_CALL GetExpressionInfos(uint32_t, uint32_t) { return 0; }
FRAME_EXPORT int32_t FRAME_CALL UpdateEditStructure(uint32_t, uint32_t) { return 0; }

FRAME_EXPORT int16_t FRAME_CALL GetRunObjectDataSize(uint32_t, uint32_t) {
  // This is the whole record, 248 bytes, not just the plug-in's 64. The plug-in's fields occupy
  // bytes 184 to 247, so a smaller answer would place them beyond the host's allocation. The value
  // fits easily in an int16_t.
  return static_cast<int16_t>(frame::kObjectRecordSize);
}

FRAME_EXPORT int32_t FRAME_CALL StartApp(uint32_t, uint32_t) {
  // No object is involved, so the record is null and the afterFailure hook must accept that.
  // Unlike endApp, startApp is called without a null test, so every plug-in has to supply it.
  return frame::Barrier<int32_t>(nullptr, "StartApp", 0, 0,
                                 [] { return frame::ThisPlugin().startApp(); });
}

#if MAILSIFT_FAULT_SWITCH
// Test builds only: arms the fault switch (frame/fault_switch.h) and
// returns the faults it threw since it was last armed. Release builds have
// neither the switch nor this export.
FRAME_EXPORT uint32_t FRAME_CALL FaultSwitch(uint32_t site, uint32_t skip, uint32_t count,
                                             uint32_t kind) {
  // Read before arming, because ArmFault resets the count. If two faults were thrown since the
  // last arming, a call with site 0 returns 2 and disarms the switch.
  uint32_t thrown = frame::FaultsThrown();
  frame::ArmFault(site, skip, count, kind);
  return thrown;
}
#endif

#if !defined(_WIN32)
// Linux only: the string resources, as LoadStringA would give them. Copies
// at most size-1 characters and a NUL; returns the characters copied, 0
// when the identifier has no string.
FRAME_EXPORT int32_t FRAME_CALL LinuxGetString(uint32_t id, char* buffer, int32_t size) {
  const frame::PluginDescription& plugin = frame::ThisPlugin();
  // A linear search in table order; if an identifier appeared twice, the first entry would win.
  for (size_t i = 0; i < plugin.stringCount; ++i) {
    if (plugin.strings[i].id != id) continue;
    // Must come before the length arithmetic: with size 0, size - 1 is -1, which as a size_t
    // becomes a huge limit.
    if (buffer == nullptr || size <= 0) return 0;
    size_t length = std::strlen(plugin.strings[i].text);
    // One byte is kept for the NUL. An 11-character text with size 6 is cut to 5 characters, the
    // NUL goes to buffer[5] and 5 is returned. With size 1 only the NUL is written and the result
    // is 0, the same as for an unknown identifier.
    if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
    std::memcpy(buffer, plugin.strings[i].text, length);
    buffer[length] = '\0';
    return static_cast<int32_t>(length);
  }
  // An unknown identifier still leaves an empty text, so a caller that ignores the result does not
  // read stale bytes.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  return 0;
}

// Linux only: lets our host observe the plug-in's message boxes.
FRAME_EXPORT void FRAME_CALL LinuxSetMessageBoxHook(platform::MessageBoxHook hook) {
  platform::SetMessageBoxHook(hook);
}
#endif

}  // extern "C"
