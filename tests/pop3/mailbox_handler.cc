/*
 * Plays a small POP3 server one command at a time. MailboxHandler returns a callable that first
 * looks for an override whose key begins the command and otherwise builds a standard answer from
 * the message list. The list never changes, so DELE and RSET are acknowledged without effect, and
 * no standard answer depends on earlier commands, not even on a login.
 */
#include "tests/pop3/mailbox_handler.h"

#include <cstdlib>
#include <memory>

namespace pop3test {

namespace {

// Doubles a dot that starts a line, so that a message line cannot pass for the end of the reply:
// ".b" goes out as "..b", while "a.b" stays.
std::string Stuffed(const std::string& message) {
  std::string out;
  size_t start = 0;
  while (start <= message.size()) {
    size_t lf = message.find('\n', start);
    size_t end = lf == std::string::npos ? message.size() : lf + 1;
    if (start < message.size() && message[start] == '.') out += '.';
    out.append(message, start, end - start);
    if (lf == std::string::npos) break;
    start = end;
  }
  return out;
}

std::string HeaderOf(const std::string& message) {
  size_t blank = message.find("\r\n\r\n");
  return blank == std::string::npos ? message + "\r\n" : message.substr(0, blank + 4);
}

// The message number of "CMD n ...", or 0.
size_t NumberIn(const std::string& command) {
  size_t space = command.find(' ');
  if (space == std::string::npos) return 0;
  return static_cast<size_t>(std::atoi(command.c_str() + space + 1));
}

Reply StandardReply(const std::vector<std::string>& messages, const std::string& command) {
  const std::string verb = command.substr(0, command.find(' '));
  size_t n = NumberIn(command);
  // A negative number becomes a huge size_t and so falls outside the range too.
  bool known = n >= 1 && n <= messages.size();
  if (verb == "USER" || verb == "RSET" || verb == "NOOP" || verb == "DELE") return Say("+OK\r\n");
  if (verb == "PASS") return Say(command == "PASS secret" ? "+OK in\r\n" : "-ERR denied\r\n");
  if (verb == "QUIT") {
    Reply r = Say("+OK bye\r\n");
    r.close = true;
    return r;
  }
  size_t total = 0;
  // RETR puts CR LF after the message, so the sizes here and in LIST count two octets more than
  // the stored text.
  for (const std::string& m : messages) total += m.size() + 2;
  if (verb == "STAT")
    return Say("+OK " + std::to_string(messages.size()) + " " + std::to_string(total) + "\r\n");
  if (verb == "LIST" || verb == "UIDL") {
    std::string text = "+OK\r\n";
    for (size_t i = 0; i < messages.size(); ++i) {
      text += std::to_string(i + 1) + " " +
              (verb == "LIST" ? std::to_string(messages[i].size() + 2)
                              : "id-" + std::to_string(i + 1)) +
              "\r\n";
    }
    return Say(text + ".\r\n");
  }
  if ((verb == "RETR" || verb == "TOP") && known) {
    const std::string& m = messages[n - 1];
    std::string body = verb == "RETR" ? m + "\r\n" : HeaderOf(m);
    return Say("+OK\r\n" + Stuffed(body) + ".\r\n");
  }
  return Say("-ERR unknown\r\n");
}

}  // namespace

Handler MailboxHandler(std::vector<std::string> messages, std::map<std::string, Reply> overrides) {
  // Copies of the callable share one mailbox, which lives as long as the last of them.
  auto mailbox = std::make_shared<std::vector<std::string>>(std::move(messages));
  auto special = std::make_shared<std::map<std::string, Reply>>(std::move(overrides));
  return [mailbox, special](const std::string& command) {
    // Keys are tried in sorted order, so of two that match the shorter wins: LIST hides LIST 1.
    for (const auto& entry : *special) {
      if (command.compare(0, entry.first.size(), entry.first) == 0) return entry.second;
    }
    return StandardReply(*mailbox, command);
  };
}

}  // namespace pop3test
