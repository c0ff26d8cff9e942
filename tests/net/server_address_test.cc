// The server texts of the connect actions: the TLS schemes with their usual
// ports, and every other text exactly as given.
#include "email/net/server_address.h"

#include <gtest/gtest.h>

namespace {

using email::MailProtocol;
using email::ParseServerAddress;
using email::TlsMode;

struct Case {
  const char* text;
  int port;
  MailProtocol protocol;
  const char* host;
  int expectedPort;
  TlsMode tls;
};

TEST(ServerAddress, SchemesAskForTlsAndPickTheUsualPortOnlyForZero) {
  const MailProtocol smtp = MailProtocol::kSmtp, pop3 = MailProtocol::kPop3;
  const Case cases[] = {
      {"mail.example.org", 25, smtp, "mail.example.org", 25, TlsMode::kNone},
      {"mail.example.org", 0, smtp, "mail.example.org", 0, TlsMode::kNone},
      {"smtps://mail.example.org", 0, smtp, "mail.example.org", 465, TlsMode::kImplicit},
      {"SMTPS://mail.example.org/", 2465, smtp, "mail.example.org", 2465, TlsMode::kImplicit},
      {"smtp+starttls://10.0.0.1", 0, smtp, "10.0.0.1", 587, TlsMode::kUpgrade},
      {"pop3s://pop.example.org", 0, pop3, "pop.example.org", 995, TlsMode::kImplicit},
      {"Pop3+STLS://pop.example.org", 0, pop3, "pop.example.org", 110, TlsMode::kUpgrade},
      {"pop3+stls://pop.example.org", 1110, pop3, "pop.example.org", 1110, TlsMode::kUpgrade},
      // A scheme of the other protocol, or an unknown one, is no scheme:
      // the text stays the host, as it always was.
      {"pop3s://pop.example.org", 0, smtp, "pop3s://pop.example.org", 0, TlsMode::kNone},
      {"smtps://mail.example.org", 995, pop3, "smtps://mail.example.org", 995, TlsMode::kNone},
      {"imaps://mail.example.org", 0, smtp, "imaps://mail.example.org", 0, TlsMode::kNone},
      {"smtps:/mail.example.org", 0, smtp, "smtps:/mail.example.org", 0, TlsMode::kNone},
      {"smtps://", 0, smtp, "", 465, TlsMode::kImplicit},
      {"", 25, smtp, "", 25, TlsMode::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    email::ServerAddress address = ParseServerAddress(c.text, c.port, c.protocol);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.expectedPort);
    EXPECT_EQ(address.tls, c.tls);
  }
}

}  // namespace
