/*
 * Plays the server side of SMTP and POP3: a loop reads one command line, records it and picks the
 * reply by the leading verb, until the client quits or leaves. StartSmtp and StartPop3 put a copy
 * of the script into the handler that the loopback server runs. The copy holds the transcripts and
 * the gate by shared pointer, so the test sees what is recorded and can open the gate while the
 * server runs. Plain script fields must be set before the start, as later changes do not reach the
 * copy.
 */
#include "tests/email/fake_mail_servers.h"

#include <cctype>
#include <cstdlib>

namespace email_test {
namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 can be.
std::string Upper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Matches at position 0 only and ignores the case of the line, so "quit" matches "QUIT". The verb
// itself must be given in capitals.
bool Is(const std::string& line, const char* verb) { return Upper(line).rfind(verb, 0) == 0; }

// The script's reply for `key` when it has one, else `usual`; true when it
// was the usual one.
bool Answer(test_support::Peer& c, const SmtpScript& s, const std::string& key,
            const char* usual) {
  // The text is sent in either case. The return value matters to DATA, where a replaced reply
  // means that no content will follow.
  auto replaced = s.replies.find(key);
  c.Send(replaced == s.replies.end() ? usual : replaced->second);
  return replaced == s.replies.end();
}

void ServeSmtp(test_support::Peer& c, const SmtpScript& s) {
  if (s.greetingDelayMs) platform::SleepMs(s.greetingDelayMs);
  Answer(c, s, "greeting", "220 fake ESMTP ready\r\n");
  std::string line;
  while (c.ReadLine(&line)) {
    s.commands->Add(line);
    // The first four letters in capitals are the key into the script's replies: "rcpt to:<a>"
    // looks up "RCPT".
    const std::string verb = Upper(line.substr(0, 4));
    if (Is(line, "EHLO")) {
      Answer(c, s, verb, "250-fake greets you\r\n250 AUTH LOGIN CRAM-MD5\r\n");
    } else if (Is(line, "HELO") || Is(line, "MAIL") || Is(line, "RCPT") || Is(line, "RSET") ||
               Is(line, "NOOP")) {
      Answer(c, s, verb, "250 ok\r\n");
    } else if (Is(line, "DATA")) {
      if (!Answer(c, s, verb, "354 go ahead\r\n")) continue;
      std::string data;
      if (s.dropInData) {
        // Waiting for one full line makes sure that the client is already sending content when the
        // connection closes.
        c.ReadUntil("\r\n", &data);
        c.Close();
        return;
      }
      if (s.gate) {
        // Once content has begun to arrive, nothing more is read until the gate opens. This thread
        // loops for as long as that takes, so the test has to open the gate for the session to go
        // on.
        if (!c.ReadSome()) return;
        while (!s.gate->load()) platform::SleepMs(1);
      }
      // The content is recorded as it came over the wire, with doubled dots left doubled.
      if (!c.ReadUntil("\r\n.\r\n", &data)) return;
      s.contents->Add(data);
      Answer(c, s, ".", "250 accepted\r\n");
    } else if (Is(line, "QUIT")) {
      c.Send("221 bye\r\n");
      return;
    } else {
      c.Send("500 what?\r\n");
    }
  }
}

// Doubles the dot at the start of a line, so that no message line can pass for the lone dot that
// ends a POP3 reply. "a\r\n.b" becomes "a\r\n..b"; a last line without a line end is kept as it
// is.
std::string Stuffed(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
    if (!line.empty() && line[0] == '.') out += '.';
    out += line;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return out;
}

// Reads the first number after the verb: "TOP 3 0" gives 3. Without an argument it gives 0, which
// the callers refuse as out of range.
int Number(const std::string& line) {
  size_t space = line.find(' ');
  return space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
}

void SendRetrieve(test_support::Peer& c, const Pop3Script& s, int n) {
  if (s.retrieveDelayMs) platform::SleepMs(s.retrieveDelayMs);
  // Messages are numbered from 1, so the default refuseRetrieve of 0 refuses no existing message.
  if (n < 1 || n > static_cast<int>(s.messages.size()) || n == s.refuseRetrieve) {
    c.Send("-ERR no such message\r\n");
    return;
  }
  const std::string& message = s.messages[n - 1];
  // The closing dot needs a line of its own. A message that already ends in CR LF gets only the
  // dot line, as another CR LF would add an empty line to it.
  bool endsWithLine = message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0;
  std::string reply =
      "+OK message follows\r\n" + Stuffed(message) + (endsWithLine ? ".\r\n" : "\r\n.\r\n");
  if (s.dropInRetrieve || s.stallInRetrieve) {
    // The half sent stops short of the closing dot, so the client is left waiting for the rest.
    c.Send(reply.substr(0, reply.size() / 2));
    if (s.dropInRetrieve) {
      c.Close();
      return;
    }
    std::string ignored;
    while (c.ReadLine(&ignored)) s.commands->Add(ignored);  // stall until the client leaves
    return;
  }
  c.Send(reply);
}

void ServePop3(test_support::Peer& c, const Pop3Script& s) {
  c.Send("+OK fake POP3 ready\r\n");
  std::string line;
  while (c.ReadLine(&line)) {
    s.commands->Add(line);
    // Sizes are those of the script's texts, before dots are doubled. DELE does not change the
    // script, so counts and numbering stay the same throughout.
    size_t total = 0;
    for (const std::string& m : s.messages) total += m.size();
    if (Is(line, "STAT")) {
      c.Send("+OK " + std::to_string(s.messages.size()) + " " + std::to_string(total) + "\r\n");
    } else if (Is(line, "LIST") || Is(line, "UIDL")) {
      // For messages of 10 and 20 bytes, LIST gives "1 10" and "2 20", and UIDL gives "1 uid1" and
      // "2 uid2".
      std::string reply = "+OK listing\r\n";
      for (size_t i = 0; i < s.messages.size(); ++i) {
        reply += std::to_string(i + 1) + " " +
                 (Is(line, "LIST") ? std::to_string(s.messages[i].size())
                                   : "uid" + std::to_string(i + 1)) +
                 "\r\n";
      }
      c.Send(reply + ".\r\n");
    } else if (Is(line, "RETR")) {
      SendRetrieve(c, s, Number(line));
      if (s.dropInRetrieve || s.stallInRetrieve) return;
    } else if (Is(line, "TOP")) {
      int n = Number(line);
      if (n < 1 || n > static_cast<int>(s.messages.size()) || n == s.refuseTop) {
        c.Send("-ERR no such message\r\n");
        continue;
      }
      const std::string& m = s.messages[n - 1];
      // The + 2 keeps the line end of the last header, and the CR LF that follows forms the blank
      // line. For "A: b\r\n\r\nbody" the match is at 4, so 6 characters are sent before it. The
      // message must contain a blank line.
      c.Send("+OK top\r\n" + m.substr(0, m.find("\r\n\r\n") + 2) + "\r\n.\r\n");
    } else if (Is(line, "NOOP")) {
      if (s.noopDelayMs) platform::SleepMs(s.noopDelayMs);
      c.Send("+OK\r\n");
    } else if (Is(line, "QUIT")) {
      c.Send("+OK bye\r\n");
      return;
    } else {
      c.Send("+OK\r\n");  // USER, PASS, DELE, RSET
    }
  }
}

}  // namespace

// Lines() returns a copy, so the lock is not held while filtering and the server can go on
// recording. Case is ignored, but lines are returned as received.
std::vector<std::string> Transcript::Starting(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : Lines()) {
    if (Upper(line).rfind(Upper(prefix), 0) == 0) out.push_back(line);
  }
  return out;
}

std::unique_ptr<test_support::LoopbackServer> StartSmtp(const SmtpScript& script, int connections) {
  // The servers wait for the plug-in as long as it takes (no patience).
  return std::make_unique<test_support::LoopbackServer>(
      [script](test_support::Peer& c) { ServeSmtp(c, script); }, connections, 0);
}

std::unique_ptr<test_support::LoopbackServer> StartPop3(const Pop3Script& script, int connections) {
  // The servers wait for the plug-in as long as it takes (no patience).
  return std::make_unique<test_support::LoopbackServer>(
      [script](test_support::Peer& c) { ServePop3(c, script); }, connections, 0);
}

// The body is inserted unchanged under a quoted-printable header, so it must already be encoded: a
// literal "=" has to be given as "=3D".
std::string SmallMessage(const std::string& subject, const std::string& body) {
  return "From: sender@example.org\r\nTo: ann@example.org\r\nSubject: " + subject +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
         body;
}

}  // namespace email_test
