// The server text of the SMTP and POP3 connect actions, with its optional
// TLS scheme and port:
//   smtps://host        SMTP, TLS from the first byte (port 0: 465)
//   smtp+starttls://host SMTP, STARTTLS after the first EHLO (port 0: 587)
//   pop3s://host        POP3, TLS from the first byte (port 0: 995)
//   pop3+stls://host    POP3, STLS after the greeting (port 0: 110)
// The scheme is matched in any letter case; a "/" after the host is dropped.
// The host is a name (labels of letters, digits, "-" and "_", a final dot
// allowed), an IPv4 address in dotted decimal, or an IPv6 address, bare or
// in brackets. A port may follow the host (`host:2525`, `[::1]:2525`, also
// after a scheme): it is the port when the port argument is 0 (before the
// scheme's usual port); a different nonzero port argument refuses the text.
// Any other text is refused before connecting (`refusal` says why).
//
// Thread safety: pure functions.
#ifndef EMAIL_NET_SERVER_ADDRESS_H_
#define EMAIL_NET_SERVER_ADDRESS_H_

#include <cstdint>
#include <string>

namespace email {

// kImap: the IMAP forms (imap://, imaps://, imap+starttls://) are read by
// the IMAP session itself; here it names the port hints.
enum class MailProtocol { kSmtp, kPop3, kImap };

enum class TlsMode {
  kNone,      // plain text, as without a scheme
  kImplicit,  // TLS from the first byte
  kUpgrade,   // plain text greeting, then STARTTLS or STLS
};

struct ServerAddress {
  std::string host;  // without scheme, brackets and port
  int port = 0;
  TlsMode tls = TlsMode::kNone;
  // Empty when the text may be connected to; otherwise why not, as a phrase
  // for the log ("an empty label").
  std::string refusal;
};

// REQUIRES: `text` not null. An empty host is left to the connect, which
// fails it at once.
ServerAddress ParseServerAddress(const char* text, int port, MailProtocol protocol);

// After a connect that got no greeting in time or whose TLS handshake
// failed: "the port usually needs smtps:// (TLS from the first byte)" and
// the like when `target`'s port usually takes the other TLS form (465 or
// 995 without TLS from the first byte; 25, 587 or 110 with it); otherwise
// empty.
std::string PortHint(const ServerAddress& target, MailProtocol protocol);

// When the thread's last error tells of a time-out or a failed TLS
// handshake and PortHint has a hint: logs "<what> the SMTP server <host>
// on port <port>: <hint>" (likewise POP3), e.g. "No greeting from the SMTP
// server mail.example.org on port 465: the port usually needs smtps:// (TLS
// from the first byte)". Keeps the last error.
void LogPortHint(const char* what, const ServerAddress& target, MailProtocol protocol);

enum class HostKind {
  kInvalid,
  kName,  // to be looked up
  kIpv4,  // dotted decimal, four parts of 0-255 without leading zeros
  kIpv6,  // bare, without brackets
};

// What `host` (no brackets, no port) is; for kInvalid *why names the fault.
HostKind ClassifyHost(const std::string& host, std::string* why);

}  // namespace email

#endif  // EMAIL_NET_SERVER_ADDRESS_H_
