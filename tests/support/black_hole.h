// A loopback address that never answers a connect, as a host behind a
// firewall that drops packets: a listener that never accepts, with its
// queue of waiting connections filled, so the system drops every further
// connection request without a reply.
//
// Thread safety: one thread.
#ifndef TESTS_SUPPORT_BLACK_HOLE_H_
#define TESTS_SUPPORT_BLACK_HOLE_H_

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace test_support {

class BlackHole {
 public:
  BlackHole();
  ~BlackHole();
  BlackHole(const BlackHole&) = delete;
  BlackHole& operator=(const BlackHole&) = delete;

  uint16_t port() const { return port_; }
  // False when the system answered every filling attempt (no black hole
  // can be made here).
  bool ready() const { return ready_; }

 private:
  platform::SocketHandle listener_;
  uint16_t port_ = 0;
  bool ready_ = false;
  std::vector<platform::SocketHandle> filling_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_BLACK_HOLE_H_
