// Test helpers: a scripted SMTP peer on a loopback port, and a capture of
// the debug log.
//
// ScriptedServer accepts one connection and runs a script (a function of a
// ScriptedPeer) on its own thread; the peer sends texts, reads lines or a
// DATA content, sleeps and closes, and records every byte the client sent.
// Reads give up after a few seconds so that a broken client cannot hang a
// test.
//
// Thread safety: the script runs on the server thread; Transcript() may be
// called after Join().
#ifndef TESTS_SMTP_SESSION_SCRIPTED_SERVER_H_
#define TESTS_SMTP_SESSION_SCRIPTED_SERVER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace smtp_test {

class ScriptedPeer {
 public:
  explicit ScriptedPeer(platform::SocketHandle s) : socket_(s) {}

  void Send(const std::string& text);
  // Sends `text` one byte at a time, `gapMs` apart.
  void Trickle(const std::string& text, uint32_t gapMs);
  // The next line with its CR LF; "" when the client closed or went silent.
  std::string ReadLine();
  // Everything up to and including `terminator` ("" on close or silence).
  std::string ReadUntil(const std::string& terminator);
  // Reads DATA content lines up to and including the line ".".
  std::string ReadData();
  // Reads everything until the client closes (for the transcript).
  void Drain();
  void Close();
  void Pause(uint32_t ms) { platform::SleepMs(ms); }

  const std::string& transcript() const { return transcript_; }

 private:
  bool Fill();

  platform::SocketHandle socket_;
  std::string pending_;
  std::string transcript_;
};

class ScriptedServer {
 public:
  using Script = std::function<void(ScriptedPeer&)>;

  explicit ScriptedServer(Script script);
  ~ScriptedServer();

  uint16_t port() const { return port_; }
  // Waits for the script to end.
  void Join();
  // Every byte the client sent. REQUIRES: Join() returned.
  const std::string& Transcript() const { return transcript_; }

 private:
  platform::SocketHandle listener_;
  uint16_t port_ = 0;
  std::atomic<bool> accepted_{false};
  std::thread thread_;
  std::string transcript_;
};

// The opening of most scripts: greeting, HELO and its 250.
void GreetHelo(ScriptedPeer& peer);

// Points the DebugLog at a fresh file for one test and reads it back.
class LogCapture {
 public:
  explicit LogCapture(const std::string& path);
  ~LogCapture();
  std::string Text() const;

 private:
  std::string path_;
};

}  // namespace smtp_test

#endif  // TESTS_SMTP_SESSION_SCRIPTED_SERVER_H_
