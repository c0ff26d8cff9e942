// The application-end and per-frame entry points, exported only by plug-ins
// that have an end hook (wordsift). StartFrame and EndFrame do nothing.
#include "frame/barrier.h"
#include "frame/exports.h"
#include "frame/frame.h"

extern "C" {

FRAME_EXPORT int32_t FRAME_CALL EndApp(uint32_t, uint32_t) {
  const frame::PluginDescription& plugin = frame::ThisPlugin();
  if (plugin.endApp == nullptr) return 0;
  return frame::Barrier<int32_t>(nullptr, "EndApp", 0, 0, [&] { return plugin.endApp(); });
}
FRAME_EXPORT void FRAME_CALL StartFrame(uint32_t, uint32_t, uint32_t) {}
FRAME_EXPORT void FRAME_CALL EndFrame(uint32_t, uint32_t, uint32_t) {}

}  // extern "C"
