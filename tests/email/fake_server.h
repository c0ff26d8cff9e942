// A tiny scripted TCP server on 127.0.0.1 for the email worker tests: each
// accepted connection runs a handler on the server's thread, which reads
// lines and writes replies through Connection.
//
// Thread safety: construct, port() and the destructor on the test's thread;
// the handler runs on the server's thread.
#ifndef TESTS_EMAIL_FAKE_SERVER_H_
#define TESTS_EMAIL_FAKE_SERVER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace email_test {

class Connection {
 public:
  explicit Connection(platform::SocketHandle socket) : socket_(socket) {}
  // One line without its CR LF; false when the peer closed or the server stops.
  bool ReadLine(std::string* line);
  // Everything up to and including `marker`; false as ReadLine.
  bool ReadUntil(const std::string& marker, std::string* data, uint32_t pauseEveryChunkMs = 0);
  // Receives whatever arrives next (at least one byte); false as ReadLine.
  bool ReadSome() { return Fill(0); }
  void Send(const std::string& text);
  void Close();

 private:
  bool Fill(uint32_t pauseMs);
  platform::SocketHandle socket_;
  std::string pending_;
  bool closed_ = false;
};

class FakeServer {
 public:
  using Handler = std::function<void(Connection&)>;
  // Listens at once; serves up to `connections` connections in turn.
  explicit FakeServer(Handler handler, int connections = 1);
  // Stops serving (closing a connection still open) and joins the thread.
  ~FakeServer();
  uint16_t port() const { return port_; }
  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }

 private:
  Handler handler_;
  platform::SocketHandle listener_;
  uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<platform::SocketHandle> current_{platform::kInvalidSocket};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace email_test

#endif  // TESTS_EMAIL_FAKE_SERVER_H_
