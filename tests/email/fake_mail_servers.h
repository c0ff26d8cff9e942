// Scripted SMTP and POP3 servers for the worker tests, built on the shared loopback server:
// just enough of each protocol to let the plug-in's sessions work, with
// knobs for slow, stalling and vanishing servers. Everything a server saw
// is recorded under a lock.
#ifndef TESTS_EMAIL_FAKE_MAIL_SERVERS_H_
#define TESTS_EMAIL_FAKE_MAIL_SERVERS_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace email_test {

// What a scripted server saw, shared with the test.
class Transcript {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  // Lines that begin with `prefix`.
  std::vector<std::string> Starting(const std::string& prefix) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

struct SmtpScript {
  uint32_t greetingDelayMs = 0;
  // When set, the DATA content stops being read after its first bytes
  // until the gate opens (the client's sends then block in the socket).
  std::shared_ptr<std::atomic<bool>> gate;
  bool dropInData = false;  // close after the first content bytes
  // Replies said instead of the usual ones, by what they answer: a command
  // verb in capitals ("EHLO", "MAIL", "RCPT", "DATA"), "greeting", or "."
  // for the end of the content. A replaced DATA reply is not followed by
  // reading content.
  std::map<std::string, std::string> replies;
  std::shared_ptr<Transcript> commands = std::make_shared<Transcript>();
  std::shared_ptr<Transcript> contents = std::make_shared<Transcript>();  // DATA texts
};

struct Pop3Script {
  std::vector<std::string> messages;  // message texts, CR LF line ends
  uint32_t retrieveDelayMs = 0;       // before a RETR reply
  uint32_t noopDelayMs = 0;           // before a NOOP reply
  bool dropInRetrieve = false;        // send half the reply, then close
  bool stallInRetrieve = false;       // send half the reply, then wait
  int refuseRetrieve = 0;             // answer -ERR to RETR of this number
  int refuseTop = 0;                  // answer -ERR to TOP of this number
  std::shared_ptr<Transcript> commands = std::make_shared<Transcript>();
};

std::unique_ptr<test_support::LoopbackServer> StartSmtp(const SmtpScript& script, int connections = 1);
std::unique_ptr<test_support::LoopbackServer> StartPop3(const Pop3Script& script, int connections = 1);

// A small message text with the given subject.
std::string SmallMessage(const std::string& subject, const std::string& body = "Body line\r\n");

}  // namespace email_test

#endif  // TESTS_EMAIL_FAKE_MAIL_SERVERS_H_
