/*
 * Serves loopback connections one after another on its own thread, giving each to the handler as a
 * Connection that buffers received bytes until a line or marker is complete. The destructor, on
 * another thread, uses the atomic flag and the current socket to wake a blocked accept or receive
 * before it joins.
 */
#include "tests/email/fake_server.h"

namespace email_test {

bool Connection::Fill(uint32_t pauseMs) {
  if (closed_) return false;
  if (pauseMs > 0) platform::SleepMs(pauseMs);
  char buffer[4096];
  int got = platform::SocketRecv(socket_, buffer, sizeof buffer);
  if (got <= 0) {
    closed_ = true;
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(got));
  return true;
}

bool Connection::ReadLine(std::string* line) {
  size_t end;
  while ((end = pending_.find("\r\n")) == std::string::npos) {
    if (!Fill(0)) return false;
  }
  *line = pending_.substr(0, end);
  pending_.erase(0, end + 2);
  return true;
}

// The search covers all buffered bytes, so a marker split between two receives is still found.
// Bytes after it stay for the next read.
bool Connection::ReadUntil(const std::string& marker, std::string* data,
                           uint32_t pauseEveryChunkMs) {
  size_t end;
  while ((end = pending_.find(marker)) == std::string::npos) {
    if (!Fill(pauseEveryChunkMs)) return false;
  }
  *data = pending_.substr(0, end + marker.size());
  pending_.erase(0, end + marker.size());
  return true;
}

void Connection::Send(const std::string& text) {
  if (!closed_) platform::SocketSend(socket_, text.data(), static_cast<int>(text.size()));
}

// Only shuts the socket down; the server thread closes the handle after the handler returns.
void Connection::Close() {
  if (closed_) return;
  closed_ = true;
  platform::SocketShutdown(socket_);
}

FakeServer::FakeServer(Handler handler, int connections) : handler_(std::move(handler)) {
  // Windows Sockets must be started in this program too (once is enough).
  static const int started = [] {
    uint16_t granted = 0;
    return platform::StartSockets(0x0101, &granted);
  }();
  (void)started;
  // Listening starts before the thread does, so port() is valid once the constructor returns.
  listener_ = platform::SocketListenLoopback(&port_);
  thread_ = std::thread([this, connections]() {
    for (int i = 0; i < connections && !stopping_.load(); ++i) {
      platform::SocketHandle s = platform::SocketAccept(listener_);
      if (s == platform::kInvalidSocket) return;
      accepted_.fetch_add(1);
      current_.store(s);
      Connection connection(s);
      // Testing the flag after publishing the socket closes a gap: either the destructor sees the
      // socket and shuts it down, or this test sees the flag.
      if (!stopping_.load()) handler_(connection);
      current_.store(platform::kInvalidSocket);
      platform::SocketShutdown(s);
      platform::SocketClose(s);
    }
  });
}

FakeServer::~FakeServer() {
  stopping_.store(true);
  platform::SocketHandle s = current_.load();
  if (s != platform::kInvalidSocket) platform::SocketShutdown(s);
  platform::SocketShutdown(listener_);
  platform::SocketClose(listener_);
  thread_.join();
}

}  // namespace email_test
