#include "tests/support/black_hole.h"

#include <string>

namespace test_support {

BlackHole::BlackHole() {
  listener_ = platform::SocketListenLoopback(&port_, false, 0);
  if (listener_ == platform::kInvalidSocket) return;
  std::vector<platform::SocketAddress> address;
  if (platform::ResolveAll("127.0.0.1", port_, true, &address, nullptr) != 0) return;
  // Connects until one is left unanswered: the queue is full from then on.
  for (int i = 0; i < 64 && !ready_; ++i) {
    platform::SocketHandle s = platform::SocketCreateFor(address[0]);
    if (s == platform::kInvalidSocket) return;
    filling_.push_back(s);
    if (platform::SocketStartConnect(s, address[0]) != 1) continue;
    ready_ = platform::SocketWaitConnectEnded(&s, 1, 300) == -1;
  }
}

BlackHole::~BlackHole() {
  for (platform::SocketHandle s : filling_) platform::SocketClose(s);
  if (listener_ != platform::kInvalidSocket) platform::SocketClose(listener_);
}

}  // namespace test_support
