// The server text of the SMTP and POP3 connect actions, with its optional
// TLS scheme:
//   smtps://host        SMTP, TLS from the first byte (port 0: 465)
//   smtp+starttls://host SMTP, STARTTLS after the first EHLO (port 0: 587)
//   pop3s://host        POP3, TLS from the first byte (port 0: 995)
//   pop3+stls://host    POP3, STLS after the greeting (port 0: 110)
// The scheme is matched in any letter case; a "/" after the host is dropped.
// Any other text (a host name never holds "://") is used exactly as given,
// as are the port and the absence of TLS.
//
// Thread safety: a pure function.
#ifndef EMAIL_NET_SERVER_ADDRESS_H_
#define EMAIL_NET_SERVER_ADDRESS_H_

#include <cstdint>
#include <string>

namespace email {

enum class MailProtocol { kSmtp, kPop3 };

enum class TlsMode {
  kNone,      // plain text, as without a scheme
  kImplicit,  // TLS from the first byte
  kUpgrade,   // plain text greeting, then STARTTLS or STLS
};

struct ServerAddress {
  std::string host;
  int port = 0;
  TlsMode tls = TlsMode::kNone;
};

// REQUIRES: `text` not null.
ServerAddress ParseServerAddress(const char* text, int port, MailProtocol protocol);

}  // namespace email

#endif  // EMAIL_NET_SERVER_ADDRESS_H_
