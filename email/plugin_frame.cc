// The email plug-in's part of the frame: tables, sizes, identifier, object
// hooks and the socket start-up of StartApp.
#include "common/debug_log.h"
#include "email/email_object.h"
#include "email/plugin_start_app.h"
#include "email/routine_tables.h"
#include "frame/frame.h"
#include "platform/platform.h"

namespace {

// The included list is expanded through FRAME_STRING, each entry becoming one {id, text} pair, so
// the macro must be defined before the include.
const frame::StringResource kStrings[] = {
#define FRAME_STRING(id, text) {id, text},
#include "email/plugin_strings.inc"
#undef FRAME_STRING
};

// Binds the platform's start and stop functions, which gives the hook the form without arguments
// that the description table takes.
int32_t StartApp() { return email::StartSockets11(platform::StartSockets, platform::StopSockets); }

}  // namespace

const frame::PluginDescription& frame::ThisPlugin() {
  // The entries are matched by position, so their order must follow the fields of
  // PluginDescription. Being static, the table outlives the call and the returned reference stays
  // valid.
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
      email::IsUsable,
      email::AfterFailure,
      common::DebugLog::WriteSafely,
  };
  return description;
}
