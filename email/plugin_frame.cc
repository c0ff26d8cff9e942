// The email plug-in's part of the frame: tables, sizes, identifier, object
// hooks and the socket start-up of StartApp.
#include "email/routine_tables.h"
#include "frame/frame.h"
#include "platform/platform.h"

namespace {

const frame::StringResource kStrings[] = {
#define FRAME_STRING(id, text) {id, text},
#include "email/plugin_strings.inc"
#undef FRAME_STRING
};

// Starts Windows Sockets asking for 1.1: 1 when exactly 1.1 is granted,
// 0 (sockets stopped again) for another version, else the start-up error.
int32_t StartApp() {
  uint16_t granted = 0;
  int error = platform::StartSockets(0x0101, &granted);
  if (error != 0) return error;
  if (granted == 0x0101) return 1;
  platform::StopSockets();
  return 0;
}

}  // namespace

const frame::PluginDescription& frame::ThisPlugin() {
  static const PluginDescription description = {
      email::kConditions,
      email::kConditionCount,
      email::kActions,
      email::kActionCount,
      email::kExpressions,
      email::kExpressionCount,
      email::kSettingsSize,
      kEmailIdentifier,
      email::CreateRunObject,
      email::DestroyRunObject,
      StartApp,
      nullptr,
      kStrings,
      sizeof(kStrings) / sizeof(kStrings[0]),
  };
  return description;
}
