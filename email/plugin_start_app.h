// The e-mail plug-in's StartApp: starts the socket library asking for
// version 1.1 (MAKEWORD(1, 1)).
//   - start-up fails: its error code;
//   - exactly 1.1 granted: 1;
//   - another version granted: the library is shut down again, 0.
// A successful start is never undone (there is no EndApp).
//
// Thread safety: host's thread (StartApp).
#ifndef EMAIL_PLUGIN_START_APP_H_
#define EMAIL_PLUGIN_START_APP_H_

#include <cstdint>

namespace email {

constexpr uint16_t kWinsock11 = 0x0101;

// `start` and `stop` are platform::StartSockets / StopSockets in the
// plug-in, stand-ins in tests.
inline int32_t StartSockets11(int (*start)(uint16_t version, uint16_t* granted), void (*stop)()) {
  uint16_t granted = 0;
  int error = start(kWinsock11, &granted);
  if (error != 0) return error;
  if (granted == kWinsock11) return 1;
  stop();
  return 0;
}

}  // namespace email

#endif  // EMAIL_PLUGIN_START_APP_H_
