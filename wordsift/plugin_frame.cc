// The wordsift plug-in's part of the frame: tables, sizes, identifier,
// object hooks, and StartApp/EndApp counting the users of the shared
// dictionary (wordsift/dictionary.h).
#include "common/debug_log.h"
#include "frame/frame.h"
#include "wordsift/dictionary.h"
#include "wordsift/routine_tables.h"

namespace {

const frame::StringResource kStrings[] = {
#define FRAME_STRING(id, text) {id, text},
#include "wordsift/plugin_strings.inc"
#undef FRAME_STRING
};

int32_t StartApp() { return wordsift::DictionaryStartApp(); }
int32_t EndApp() { return wordsift::DictionaryEndApp(); }

}  // namespace

const frame::PluginDescription& frame::ThisPlugin() {
  static const PluginDescription description = {
      wordsift::kConditions,
      wordsift::kConditionCount,
      wordsift::kActions,
      wordsift::kActionCount,
      wordsift::kExpressions,
      wordsift::kExpressionCount,
      wordsift::kSettingsSize,
      kWordsiftIdentifier,
      wordsift::CreateRunObject,
      wordsift::DestroyRunObject,
      StartApp,
      EndApp,
      kStrings,
      sizeof(kStrings) / sizeof(kStrings[0]),
      nullptr,  // every routine checks its object itself
      nullptr,  // a stopped routine leaves nothing half done
      common::DebugLog::WriteSafely,
  };
  return description;
}
