/*
 * Plays the server side of one loopback connection by running a test's script on a thread of its
 * own, and captures the debug log in a file. The constructor listens before it starts the thread,
 * so the port is known before a client connects. What Fill receives goes both to pending_, which
 * the read calls consume, and to transcript_, which keeps it all. The server copies that
 * transcript without a lock when the script ends, so it is settled only after Join.
 */
#include "tests/smtp_session/scripted_server.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "email/base/debug_log.h"

namespace smtp_test {
namespace {

// Limits each single wait for data, so a silent client makes a read fail instead of hanging the
// test.
constexpr uint32_t kReadPatienceMs = 10000;

}  // namespace

void ScriptedPeer::Send(const std::string& text) {
  if (!text.empty()) platform::SocketSend(socket_, text.data(), static_cast<int>(text.size()));
}

// Sends one byte at a time with pauses, so that the client has to assemble a reply from fragments.
void ScriptedPeer::Trickle(const std::string& text, uint32_t gapMs) {
  for (char c : text) {
    platform::SocketSend(socket_, &c, 1);
    platform::SleepMs(gapMs);
  }
}

// A timeout, an error and a closed connection all give false.
bool ScriptedPeer::Fill() {
  if (platform::SocketWaitReadable(socket_, kReadPatienceMs) <= 0) return false;
  char buffer[65536];
  int n = platform::SocketRecv(socket_, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending_.append(buffer, static_cast<size_t>(n));
  transcript_.append(buffer, static_cast<size_t>(n));
  return true;
}

std::string ScriptedPeer::ReadLine() { return ReadUntil("\r\n"); }

std::string ScriptedPeer::ReadUntil(const std::string& terminator) {
  size_t searched = 0;
  for (;;) {
    size_t at = pending_.find(terminator, searched);
    if (at != std::string::npos) {
      std::string out = pending_.substr(0, at + terminator.size());
      pending_.erase(0, at + terminator.size());
      return out;
    }
    // Steps back by one byte less than the terminator, which may be split between two reads: with
    // 10 bytes pending and "\r\n" wanted, the search resumes at 9.
    searched = pending_.size() >= terminator.size() ? pending_.size() - terminator.size() + 1 : 0;
    if (!Fill()) return std::string();
  }
}

std::string ScriptedPeer::ReadData() {
  std::string content;
  for (;;) {
    std::string line = ReadLine();
    content += line;
    // An empty string means that the read failed; a blank line arrives as "\r\n".
    if (line.empty() || line == ".\r\n") return content;
  }
}

void ScriptedPeer::Drain() {
  while (Fill()) {
  }
}

void ScriptedPeer::Close() {
  // The script may already have closed the connection, and the server thread closes it again
  // afterwards.
  if (socket_ == platform::kInvalidSocket) return;
  platform::SocketClose(socket_);
  socket_ = platform::kInvalidSocket;
}

ScriptedServer::ScriptedServer(Script script) {
  listener_ = platform::SocketListenLoopback(&port_);
  thread_ = std::thread([this, script] {
    platform::SocketHandle s = platform::SocketAccept(listener_);
    // Set even when the accept failed, so that the destructor does not try to wake a thread that
    // is no longer waiting.
    accepted_ = true;
    if (s == platform::kInvalidSocket) return;
    ScriptedPeer peer(s);
    script(peer);
    peer.Close();
    transcript_ = peer.transcript();
  });
}

ScriptedServer::~ScriptedServer() {
  if (thread_.joinable() && !accepted_) {
    // Nobody connected: connect once so that the accept returns.
    platform::SocketHandle wake = platform::SocketCreate();
    uint32_t loopback = 0;
    platform::ResolveIpv4("127.0.0.1", &loopback);
    platform::SocketConnect(wake, loopback, port_);
    platform::SocketClose(wake);
  }
  // The thread uses listener_, so it has to finish before the socket is closed.
  Join();
  platform::SocketClose(listener_);
}

void ScriptedServer::Join() {
  if (thread_.joinable()) thread_.join();
}

void GreetHelo(ScriptedPeer& peer) {
  peer.Send("220 scripted.test ESMTP\r\n");
  peer.ReadLine();
  peer.Send("250 scripted.test\r\n");
}

LogCapture::LogCapture(const std::string& path) : path_(path) {
  std::remove(path_.c_str());
  email::DebugLog::SetEnabled(1);
  email::DebugLog::SetPath(path_.c_str());
}

LogCapture::~LogCapture() { std::remove(path_.c_str()); }

std::string LogCapture::Text() const {
  std::ifstream in(path_, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace smtp_test
