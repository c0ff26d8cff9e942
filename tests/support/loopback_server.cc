#include "tests/support/loopback_server.h"

#include <memory>

namespace test_support {

Reply Say(const std::string& text) {
  Reply r;
  r.pieces.push_back(text);
  return r;
}

Peer::Peer(platform::SocketHandle socket, const std::atomic<bool>* stopping, uint32_t patienceMs)
    : socket_(socket), stopping_(stopping), patienceMs_(patienceMs) {}

void Peer::Send(const std::string& text) {
  if (closed() || text.empty()) return;
  platform::SocketSend(socket_, text.data(), static_cast<int>(text.size()));
}

void Peer::Send(const Reply& reply) {
  for (size_t i = 0; i < reply.pieces.size(); ++i) {
    if (i > 0 && reply.gapMs > 0) platform::SleepMs(reply.gapMs);
    Send(reply.pieces[i]);
  }
}

void Peer::Trickle(const std::string& text, uint32_t gapMs) {
  // The pause also follows the last byte, so two bytes with a gap of 20 take about 40 ms.
  for (char c : text) {
    if (closed()) return;
    platform::SocketSend(socket_, &c, 1);
    platform::SleepMs(gapMs);
  }
}

// False covers a closed peer, a stopping server, silence, end of stream and a receive error alike.
// With a patience of 0 the wait is skipped and the receive itself blocks until data comes or the
// socket is shut down.
bool Peer::Fill(uint32_t pauseMs) {
  if (closed() || stopping_->load()) return false;
  if (pauseMs > 0) platform::SleepMs(pauseMs);
  if (patienceMs_ > 0 && platform::SocketWaitReadable(socket_, patienceMs_) <= 0) return false;
  char buffer[65536];
  int n = platform::SocketRecv(socket_, buffer, sizeof buffer);
  if (n <= 0) return false;
  // Reads consume pending_, while transcript_ keeps every byte, even those no read took.
  pending_.append(buffer, static_cast<size_t>(n));
  transcript_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool Peer::ReadUntil(const std::string& terminator, std::string* data, uint32_t pauseEveryReadMs) {
  size_t searched = 0;
  for (;;) {
    size_t at = pending_.find(terminator, searched);
    if (at != std::string::npos) {
      data->assign(pending_, 0, at + terminator.size());
      pending_.erase(0, at + terminator.size());
      return true;
    }
    // Resume one byte short of a terminator's length from the end, so that one split between
    // receives is still found: with "abc\r" pending and "\r\n" wanted, the search restarts at 4 -
    // 2 + 1 = 3, on the CR.
    searched = pending_.size() >= terminator.size() ? pending_.size() - terminator.size() + 1 : 0;
    if (!Fill(pauseEveryReadMs)) return false;
  }
}

std::string Peer::ReadUntil(const std::string& terminator, uint32_t pauseEveryReadMs) {
  std::string data;
  return ReadUntil(terminator, &data, pauseEveryReadMs) ? data : std::string();
}

std::string Peer::ReadLine() { return ReadUntil("\r\n"); }

bool Peer::ReadLine(std::string* line) {
  if (!ReadUntil("\r\n", line)) return false;
  line->resize(line->size() - 2);
  return true;
}

std::string Peer::ReadData() {
  std::string content;
  for (;;) {
    std::string line = ReadLine();
    content += line;
    // A blank content line arrives as "\r\n", so an empty string can only mean that reading
    // failed; the content so far is then returned without its final dot line.
    if (line.empty() || line == ".\r\n") return content;
  }
}

void Peer::Drain() {
  while (Fill(0)) {
  }
}

void Peer::Close() {
  if (closed()) return;
  platform::SocketShutdown(socket_);
  platform::SocketClose(socket_);
  socket_ = platform::kInvalidSocket;
}

LoopbackServer::LoopbackServer(Script script, int connections, uint32_t patienceMs)
    : script_(std::move(script)) {
  // Windows Sockets must be started in every test program (once is enough).
  static const int started = [] {
    uint16_t granted = 0;
    return platform::StartSockets(0x0101, &granted);
  }();
  (void)started;
  // Listening starts before the thread does, so port_ is set by the time the constructor returns.
  listener_ = platform::SocketListenLoopback(&port_);
  thread_ = std::thread([this, connections, patienceMs] { Run(connections, patienceMs); });
}

void LoopbackServer::Run(int connections, uint32_t patienceMs) {
  for (int served = 0; connections == 0 || served < connections; ++served) {
    platform::SocketHandle s = platform::SocketAccept(listener_);
    if (s == platform::kInvalidSocket) return;
    // The destructor's own wake-up connection ends here, uncounted and without running the script.
    if (stopping_.load()) {
      platform::SocketClose(s);
      return;
    }
    accepted_.fetch_add(1);
    current_.store(s);
    {
      Peer peer(s, &stopping_, patienceMs);
      script_(peer);
      // Withdraw the handle before the block ends, where the Peer's destructor closes the socket.
      current_.store(platform::kInvalidSocket);
      transcript_ += peer.transcript();
    }
  }
}

LoopbackServer::~LoopbackServer() {
  // Set first, so that whatever the following calls wake finds it set and ends. The listener is
  // closed only after the join, since Run may still be accepting on it.
  stopping_.store(true);
  platform::SocketHandle s = current_.load();
  if (s != platform::kInvalidSocket) platform::SocketShutdown(s);
  // Wake a waiting accept with a connection of our own.
  platform::SocketHandle waker = platform::SocketCreate();
  uint32_t loopback = 0;
  platform::ResolveIpv4("127.0.0.1", &loopback);
  platform::SocketConnect(waker, loopback, port_);
  Join();
  platform::SocketClose(waker);
  platform::SocketClose(listener_);
}

void LoopbackServer::Join() {
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::SendNow(const std::string& text) {
  platform::SocketHandle s = current_.load();
  if (s != platform::kInvalidSocket) {
    platform::SocketSend(s, text.data(), static_cast<int>(text.size()));
  }
}

void CommandLog::Record(const std::string& event) {
  std::lock_guard<std::mutex> hold(lock_);
  events_.push_back(event);
}

std::vector<std::string> CommandLog::events() const {
  std::lock_guard<std::mutex> hold(lock_);
  return events_;
}

std::vector<std::string> CommandLog::commands() const {
  std::vector<std::string> out;
  // events() takes the lock and returns a copy, so this method must not hold the mutex itself: it
  // is not recursive.
  for (const std::string& e : events()) {
    if (e.compare(0, 5, "sent:") != 0) out.push_back(e);
  }
  return out;
}

LoopbackServer::Script ServeCommands(Reply greeting, Handler handler, CommandLog* log) {
  // The log is held as a plain pointer and must outlive the script. A silent reply is still
  // recorded as sent.
  return [greeting, handler, log](Peer& peer) {
    peer.Send(greeting);
    if (log) log->Record("sent:greeting");
    std::string command;
    while (peer.ReadLine(&command)) {
      if (log) log->Record(command);
      Reply reply = handler(command);
      peer.Send(reply);
      if (log) log->Record("sent:" + command);
      if (reply.close) return;
    }
  };
}

Handler Table(std::vector<Exchange> rows, Reply otherwise) {
  // Copies of a std::function copy its captures; sharing the position keeps all copies on the same
  // row, and a later connection continues where the previous one stopped.
  auto next = std::make_shared<size_t>(0);
  auto table = std::make_shared<std::vector<Exchange>>(std::move(rows));
  return [next, table, otherwise](const std::string& command) {
    if (*next >= table->size()) return otherwise;
    // The row is used up even when the line does not match. With rows "USER" and "PASS", a stray
    // "NOOP" uses up the first, and a following "PASS x" matches the second.
    const Exchange& row = (*table)[(*next)++];
    if (row.command != "*" && command.compare(0, row.command.size(), row.command) != 0) {
      return otherwise;
    }
    return row.reply;
  };
}

bool WaitUntil(const std::function<bool()>& done, uint32_t limitMs) {
  const uint32_t start = platform::TickCount();
  for (;;) {
    if (done()) return true;
    if (platform::TickCount() - start >= limitMs) return false;
    platform::SleepMs(2);
  }
}

int ConnectionsBefore(const CommandServer& server) {
  platform::SocketHandle probe = platform::SocketCreate();
  uint32_t address = 0;
  char greeting[64];
  const bool greeted = probe != platform::kInvalidSocket &&
                       platform::ResolveIpv4("127.0.0.1", &address) &&
                       platform::SocketConnect(probe, address, server.port()) == 0 &&
                       platform::SocketWaitReadable(probe, 10000) > 0 &&
                       platform::SocketRecv(probe, greeting, sizeof greeting) > 0;
  const int before = server.connections() - 1;
  if (probe != platform::kInvalidSocket) platform::SocketClose(probe);
  return greeted ? before : -1;
}

}  // namespace test_support
