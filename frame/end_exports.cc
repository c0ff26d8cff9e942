// The application-end and per-frame entry points, exported only by plug-ins
// that have an end hook (wordsift). StartFrame and EndFrame do nothing.
#include "frame/exports.h"
#include "frame/frame.h"

extern "C" {

FRAME_EXPORT int32_t FRAME_CALL EndApp(uint32_t, uint32_t) {
  const frame::PluginDescription& plugin = frame::ThisPlugin();
  return plugin.endApp != nullptr ? plugin.endApp() : 0;
}
FRAME_EXPORT void FRAME_CALL StartFrame(uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT void FRAME_CALL EndFrame(uint32_t, uint32_t, uint32_t) {}

}  // extern "C"
