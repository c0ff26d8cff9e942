// The scripted loopback server of every test group.
//
// A LoopbackServer listens on a free 127.0.0.1 port and serves connections
// one after the other on its own thread, up to a given number (0: until it
// is destroyed). Each connection runs the script, a function of a Peer,
// which sends texts (whole, in pieces with pauses, a byte at a time), reads
// lines or everything up to a marker, stays silent and closes; every byte
// the client sent is kept for the transcript.
//
// The table form, for dialogues of one command line and one reply each:
// ServeCommands answers a greeting, then every command line with what a
// Handler returns (pieces with pauses, silence, a close afterwards), and
// records the commands in a CommandLog; Table makes a Handler from a list of
// expected commands and their canned replies.
//
// A read waits at most the server's patience (10 s by default; 0 waits for
// the client or the server's end), so a broken client cannot hang a test;
// destroying the server closes the connection in service, wakes a waiting
// accept and joins the thread.
//
// Thread safety: construct, port(), Join() and destroy on the test's
// thread; the script runs on the server's thread; accepted(), SendNow() and
// a CommandLog may be used from any thread.
#ifndef TESTS_SUPPORT_LOOPBACK_SERVER_H_
#define TESTS_SUPPORT_LOOPBACK_SERVER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace test_support {

// One reply of the table form.
struct Reply {
  std::vector<std::string> pieces;  // none: stay silent
  uint32_t gapMs = 0;               // pause before every piece but the first
  bool close = false;               // close the connection afterwards
};

// One piece.
Reply Say(const std::string& text);

// One accepted connection as its script sees it.
class Peer {
 public:
  Peer(platform::SocketHandle socket, const std::atomic<bool>* stopping, uint32_t patienceMs);
  ~Peer() { Close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void Send(const std::string& text);
  void Send(const Reply& reply);
  // Sends `text` one byte at a time, `gapMs` apart.
  void Trickle(const std::string& text, uint32_t gapMs);
  // The next line with its CR LF; "" when the client closed or went silent.
  std::string ReadLine();
  // The next line without its CR LF; false when the client closed or went
  // silent.
  bool ReadLine(std::string* line);
  // Everything up to and including `terminator` ("" on close or silence),
  // pausing `pauseEveryReadMs` before each receive (a slow reader).
  std::string ReadUntil(const std::string& terminator, uint32_t pauseEveryReadMs = 0);
  bool ReadUntil(const std::string& terminator, std::string* data, uint32_t pauseEveryReadMs = 0);
  // DATA content lines up to and including the line ".".
  std::string ReadData();
  // Receives whatever arrives next; false on close or silence.
  bool ReadSome() { return Fill(0); }
  // Reads everything until the client closes (for the transcript).
  void Drain();
  // Closes the connection (the client sees the end of the stream).
  void Close();
  void Pause(uint32_t ms) { platform::SleepMs(ms); }

  bool closed() const { return socket_ == platform::kInvalidSocket; }
  const std::string& transcript() const { return transcript_; }

 private:
  bool Fill(uint32_t pauseMs);

  platform::SocketHandle socket_;
  const std::atomic<bool>* stopping_;
  uint32_t patienceMs_;
  std::string pending_;
  std::string transcript_;
};

class LoopbackServer {
 public:
  using Script = std::function<void(Peer&)>;
  static constexpr uint32_t kDefaultPatienceMs = 10000;

  // Listens at once; serves up to `connections` connections (0: any number).
  explicit LoopbackServer(Script script, int connections = 1,
                          uint32_t patienceMs = kDefaultPatienceMs);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }
  // Waits for the scripts to end.
  void Join();
  // Every byte the clients sent. REQUIRES: Join() returned.
  const std::string& Transcript() const { return transcript_; }
  // Sends `text` on the connection in service at once (an unasked reply).
  void SendNow(const std::string& text);

 private:
  void Run(int connections, uint32_t patienceMs);

  Script script_;
  platform::SocketHandle listener_;
  uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<platform::SocketHandle> current_{platform::kInvalidSocket};
  std::string transcript_;
  std::thread thread_;
};

// The command lines a ServeCommands script received (without CR LF), each
// followed by "sent:" + command once its reply has gone out.
class CommandLog {
 public:
  void Record(const std::string& event);
  std::vector<std::string> events() const;
  // Only the command lines.
  std::vector<std::string> commands() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> events_;
};

// The answer to `command`, a line without its CR LF.
using Handler = std::function<Reply(const std::string& command)>;

// A script: sends `greeting`, then answers each command line with
// handler(command) until the client closes or a reply closes.
LoopbackServer::Script ServeCommands(Reply greeting, Handler handler, CommandLog* log);

// One row of a dialogue table: a command line the client is expected to
// send (compared up to the length of `command`; "*" matches any line) and
// the canned reply.
struct Exchange {
  std::string command;
  Reply reply;
};

// A loopback server that serves any number of connections with
// ServeCommands, keeping their command lines.
class CommandServer {
 public:
  CommandServer(Reply greeting, Handler handler,
                uint32_t patienceMs = LoopbackServer::kDefaultPatienceMs)
      : server_(ServeCommands(std::move(greeting), std::move(handler), &log_), 0, patienceMs) {}

  uint16_t port() const { return server_.port(); }
  int connections() const { return server_.accepted(); }
  std::vector<std::string> events() const { return log_.events(); }
  std::vector<std::string> commands() const { return log_.commands(); }
  void SendNow(const std::string& text) { server_.SendNow(text); }

 private:
  CommandLog log_;  // before the server, which writes to it until it is gone
  LoopbackServer server_;
};

// Asks `done` every few milliseconds until it answers true (true) or
// `limitMs` have passed (false): for a test that must see what another
// thread or process does, instead of a pause that guesses how long it takes.
bool WaitUntil(const std::function<bool()>& done, uint32_t limitMs = 10000);

// The connections `server` accepted before this call: a probe connection
// is served after them (one at a time), so once the probe is greeted every
// earlier one is counted. -1 when the probe got no greeting.
int ConnectionsBefore(const CommandServer& server);

// Answers the rows in order; a line that does not match its row, or any line
// after the last row, gets `otherwise`.
Handler Table(std::vector<Exchange> rows, Reply otherwise = Say("-ERR unexpected\r\n"));

}  // namespace test_support

#endif  // TESTS_SUPPORT_LOOPBACK_SERVER_H_
