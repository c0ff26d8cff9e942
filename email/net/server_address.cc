/*
 * Looks for a table row of the caller's protocol whose prefix starts the text, and takes host, TLS
 * mode and, for port 0, the port from it.
 */
#include "email/net/server_address.h"

#include <cstring>

namespace email {
namespace {

struct Scheme {
  MailProtocol protocol;
  const char* prefix;
  TlsMode tls;
  int usualPort;
};

constexpr Scheme kSchemes[] = {
    {MailProtocol::kSmtp, "smtps://", TlsMode::kImplicit, 465},
    {MailProtocol::kSmtp, "smtp+starttls://", TlsMode::kUpgrade, 587},
    {MailProtocol::kPop3, "pop3s://", TlsMode::kImplicit, 995},
    {MailProtocol::kPop3, "pop3+stls://", TlsMode::kUpgrade, 110},
};

// Folds only `text`, so prefixes must be lower case; a shorter text stops at its NUL, which
// matches no prefix character.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *prefix) return false;
  }
  return true;
}

}  // namespace

ServerAddress ParseServerAddress(const char* text, int port, MailProtocol protocol) {
  ServerAddress address;
  address.host = text;
  address.port = port;
  for (const Scheme& scheme : kSchemes) {
    if (scheme.protocol != protocol || !StartsWithNoCase(text, scheme.prefix)) continue;
    address.host = text + std::strlen(scheme.prefix);
    if (!address.host.empty() && address.host.back() == '/') address.host.pop_back();
    address.tls = scheme.tls;
    if (port == 0) address.port = scheme.usualPort;
    break;
  }
  return address;
}

}  // namespace email
