// A POP3 server played by a script, for tests: listens on a loopback port
// and serves one connection after the other on its own thread. It sends a
// greeting, then reads command lines and answers each with what the handler
// returns: pieces sent one after the other with a pause between them, and
// optionally a close of the connection afterwards.
//
// Every command line (without its CR LF) is recorded, and after the last
// piece of a reply has gone out the entry "sent:" + command follows it, so a
// test can tell in which order things happened.
//
// Thread safety: the accessors may be called from any thread.
#ifndef TESTS_POP3_SCRIPTED_SERVER_H_
#define TESTS_POP3_SCRIPTED_SERVER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace pop3test {

struct Reply {
  std::vector<std::string> pieces;  // none: stay silent
  uint32_t gapMs = 0;               // pause before every piece but the first
  bool close = false;               // close the connection afterwards
};

// The answer to `command`, a line without its CR LF.
using Handler = std::function<Reply(const std::string& command)>;

class ScriptedServer {
 public:
  ScriptedServer(Reply greeting, Handler handler);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return port_; }
  int connections() const { return connections_; }
  std::vector<std::string> events() const;
  // Only the command lines, without the "sent:" entries.
  std::vector<std::string> commands() const;
  // Sends `text` on the current connection at once (an unasked reply).
  void SendNow(const std::string& text);

 private:
  void Run();
  void Serve(platform::SocketHandle client);
  void Send(platform::SocketHandle client, const Reply& reply, const std::string& command);
  void Record(const std::string& event);

  Reply greeting_;
  Handler handler_;
  uint16_t port_ = 0;
  platform::SocketHandle listener_;
  std::atomic<platform::SocketHandle> client_{platform::kInvalidSocket};
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex lock_;
  std::vector<std::string> events_;
  std::thread thread_;
};

// A well-behaved mailbox: answers USER, PASS (password "secret"), STAT,
// LIST, UIDL, RETR, TOP, DELE, RSET, NOOP and QUIT for the given messages
// (lines ending in CR LF, no final CR LF), byte-stuffing them as RFC 1939
// says. `overrides` answers a command first when its text starts with a key.
Handler MailboxHandler(std::vector<std::string> messages,
                       std::map<std::string, Reply> overrides = {});

// One piece.
Reply Say(const std::string& text);

}  // namespace pop3test

#endif  // TESTS_POP3_SCRIPTED_SERVER_H_
