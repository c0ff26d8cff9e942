// The server texts of the connect actions: the TLS schemes with their usual
// ports, a port in the text, IPv6 literals, and the texts refused before
// any connect.
#include "email/net/server_address.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/tls.h"
#include "tests/support/log_capture.h"

namespace {

using email::HostKind;
using email::MailProtocol;
using email::ParseServerAddress;
using email::TlsMode;

// Rows are checked in two ways. When refusal is empty, host and expectedPort must match as well;
// when it is not, only tls and the refusal are compared, so the host and port in such a row do not
// constrain the parser.
struct Case {
  const char* text;
  // The port passed beside the text; 0 means that none was chosen. A text with neither a port nor
  // a scheme keeps the 0, as the second row shows.
  int port;
  MailProtocol protocol;
  const char* host;
  int expectedPort;
  TlsMode tls;
  const char* refusal;  // "" when the text may be connected to
};

// Traces the choice of port. A passed port beats the scheme's usual one: pop3+stls with 1110 stays
// 1110, and with 0 becomes 110. A port in the text fills in for 0, so smtps with :2465 gives 2465,
// not 465. If both are given they have to agree: :2525 with 2525 is accepted, with 25 it is
// refused.
TEST(ServerAddress, SchemesPortsAndRefusals) {
  const MailProtocol smtp = MailProtocol::kSmtp, pop3 = MailProtocol::kPop3;
  const TlsMode none = TlsMode::kNone, implicit = TlsMode::kImplicit, upgrade = TlsMode::kUpgrade;
  // Schemes match in either case, and one slash after the host is dropped. An empty host is not
  // refused here, although ClassifyHost() calls it invalid. A bare IPv6 text is not split at its
  // last colon: in 2001:db8::1:25 the 25 could be the last group, so the host keeps it and the
  // port stays 0.
  const Case cases[] = {
      {"mail.example.org", 25, smtp, "mail.example.org", 25, none, ""},
      {"mail.example.org", 0, smtp, "mail.example.org", 0, none, ""},
      {"smtps://mail.example.org", 0, smtp, "mail.example.org", 465, implicit, ""},
      {"SMTPS://mail.example.org/", 2465, smtp, "mail.example.org", 2465, implicit, ""},
      {"smtp+starttls://10.0.0.1", 0, smtp, "10.0.0.1", 587, upgrade, ""},
      {"pop3s://pop.example.org", 0, pop3, "pop.example.org", 995, implicit, ""},
      {"Pop3+STLS://pop.example.org", 0, pop3, "pop.example.org", 110, upgrade, ""},
      {"pop3+stls://pop.example.org", 1110, pop3, "pop.example.org", 1110, upgrade, ""},
      {"smtps://", 0, smtp, "", 465, implicit, ""},
      {"", 25, smtp, "", 25, none, ""},
      {"mail.example.org.", 25, smtp, "mail.example.org.", 25, none, ""},
      {"mail_relay", 25, smtp, "mail_relay", 25, none, ""},
      // A port in the text: taken for port 0, before the scheme's own.
      {"smtps://mail.example.org:465", 0, smtp, "mail.example.org", 465, implicit, ""},
      {"smtps://mail.example.org:2465/", 0, smtp, "mail.example.org", 2465, implicit, ""},
      {"mail.example.org:2525", 0, smtp, "mail.example.org", 2525, none, ""},
      {"mail.example.org:2525", 2525, smtp, "mail.example.org", 2525, none, ""},
      {"pop3s://127.0.0.1:1995", 0, pop3, "127.0.0.1", 1995, implicit, ""},
      {"mail.example.org:2525", 25, smtp, "mail.example.org", 25, none, "differ"},
      {"mail.example.org:", 0, smtp, "mail.example.org:", 0, none, "not a number"},
      {"mail.example.org:70000", 0, smtp, "mail.example.org:70000", 0, none, "not a number"},
      {"mail.example.org:0", 0, smtp, "mail.example.org:0", 0, none, "not a number"},
      // IPv6: bracketed (with or without a port) or bare (never a port).
      {"[2001:db8::1]", 25, smtp, "2001:db8::1", 25, none, ""},
      {"smtps://[::1]:465", 0, smtp, "::1", 465, implicit, ""},
      {"pop3s://[::1]", 0, pop3, "::1", 995, implicit, ""},
      {"::1", 110, pop3, "::1", 110, none, ""},
      {"[::ffff:127.0.0.1]:25", 0, smtp, "::ffff:127.0.0.1", 25, none, ""},
      {"2001:db8::1:25", 0, smtp, "2001:db8::1:25", 0, none, ""},
      {"[::1", 25, smtp, "[::1", 25, none, "without its"},
      {"[::1]x", 25, smtp, "[::1]x", 25, none, "after the"},
      {"[127.0.0.1]", 25, smtp, "[127.0.0.1]", 25, none, "brackets"},
      {"[1:2:3:4:5:6:7:8:9]", 25, smtp, "1:2:3:4:5:6:7:8:9", 25, none, "not an IPv6"},
      {"[1::2::3]", 25, smtp, "1::2::3", 25, none, "not an IPv6"},
      {"[fe80::1%eth0]", 25, smtp, "fe80::1%eth0", 25, none, "not an IPv6"},
      // Names and numbers refused before connecting.
      {".example.test", 25, smtp, ".example.test", 25, none, "a leading dot"},
      {"mail..example.test", 25, smtp, "mail..example.test", 25, none, "an empty label"},
      {"mail.example.test..", 25, smtp, "mail.example.test..", 25, none, "an empty label"},
      {"-mail.example.test", 25, smtp, "-mail.example.test", 25, none, "\"-\""},
      {"mail example.test", 25, smtp, "mail example.test", 25, none, "cannot hold"},
      {"m\xc3\xa4il.example.test", 25, smtp, "m\xc3\xa4il.example.test", 25, none, "cannot hold"},
      {"0177.0.0.1", 25, smtp, "0177.0.0.1", 25, none, "numeric address"},
      {"127.1", 25, smtp, "127.1", 25, none, "numeric address"},
      {"0x7f000001", 25, smtp, "0x7f000001", 25, none, "numeric address"},
      {"256.0.0.1", 25, smtp, "256.0.0.1", 25, none, "numeric address"},
      {"127.0.0.1.", 25, smtp, "127.0.0.1.", 25, none, "numeric address"},
      // A scheme of the other protocol, or an unknown one, is no scheme.
      {"pop3s://pop.example.org", 0, smtp, "pop3s://pop.example.org", 0, none, "scheme"},
      {"smtps://mail.example.org", 995, pop3, "smtps://mail.example.org", 995, none, "scheme"},
      {"imaps://mail.example.org", 0, smtp, "imaps://mail.example.org", 0, none, "scheme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    email::ServerAddress address = ParseServerAddress(c.text, c.port, c.protocol);
    // Checked before the split because it holds for refused texts too: a scheme of the other
    // protocol must leave TLS at none.
    EXPECT_EQ(address.tls, c.tls);
    if (c.refusal[0] == '\0') {
      EXPECT_EQ(address.refusal, "");
      EXPECT_EQ(address.host, c.host);
      EXPECT_EQ(address.port, c.expectedPort);
    } else {
      EXPECT_NE(address.refusal.find(c.refusal), std::string::npos) << address.refusal;
    }
  }
}

TEST(ServerAddress, HostKinds) {
  const struct {
    // A std::string and not a const char*, because some rows build their host at run time.
    std::string host;
    HostKind kind;
  } cases[] = {
      {"localhost", HostKind::kName},
      {"a.b-c.example", HostKind::kName},
      {"1password.example", HostKind::kName},
      {"127.0.0.1", HostKind::kIpv4},
      {"0.0.0.0", HostKind::kIpv4},
      {"255.255.255.255", HostKind::kIpv4},
      {"::", HostKind::kIpv6},
      {"::1", HostKind::kIpv6},
      {"1:2:3:4:5:6:7:8", HostKind::kIpv6},
      {"1::", HostKind::kIpv6},
      {"::ffff:192.0.2.1", HostKind::kIpv6},
      {"1:2:3:4:5:6:7::", HostKind::kIpv6},
      {"1:2:3:4:5:6:7:8:", HostKind::kInvalid},
      {":1::", HostKind::kInvalid},
      {"12345::", HostKind::kInvalid},
      {"::1.2.3", HostKind::kInvalid},
      {"", HostKind::kInvalid},
      {"192.0.2.01", HostKind::kInvalid},
      {"1.2.3.4.5", HostKind::kInvalid},
      {std::string(64, 'a'), HostKind::kInvalid},
      {std::string(63, 'a') + ".example", HostKind::kName},
      {std::string(250, 'a').replace(60, 1, ".").replace(120, 1, ".").replace(180, 1, ".") +
           ".abc",
       HostKind::kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    std::string why;
    EXPECT_EQ(email::ClassifyHost(c.host, &why), c.kind) << why;
  }
}

// A time-out waiting for the greeting, or a failed TLS handshake, on a port
// that usually takes the other TLS form adds one line that says so; any
// other port, form or failure adds nothing.
TEST(ServerAddress, PortHintsAfterNoGreetingOrNoTls) {
  const std::string tlsFirst = "the port usually needs smtps:// (TLS from the first byte)";
  const struct {
    const char* text;
    int port;
    MailProtocol protocol;
    uint32_t error;
    std::string log;  // without the time stamp; "" for none
  } kCases[] = {
      {"mail.example.org", 465, MailProtocol::kSmtp, platform::kWsaEtimedout,
       "No greeting from the SMTP server mail.example.org on port 465: " + tlsFirst + "\n"},
      {"smtp+starttls://mail.example.org", 465, MailProtocol::kSmtp, platform::kWsaEtimedout,
       "No greeting from the SMTP server mail.example.org on port 465: " + tlsFirst + "\n"},
      {"smtps://mail.example.org", 587, MailProtocol::kSmtp, platform::kErrTlsHandshake,
       "No greeting from the SMTP server mail.example.org on port 587: the port usually needs "
       "smtp+starttls:// (or no scheme), not smtps://\n"},
      {"smtps://mail.example.org", 25, MailProtocol::kSmtp, platform::kWsaEtimedout,
       "No greeting from the SMTP server mail.example.org on port 25: the port usually needs no "
       "scheme (or smtp+starttls://), not smtps://\n"},
      {"pop.example.org", 995, MailProtocol::kPop3, platform::kWsaEtimedout,
       "No greeting from the POP3 server pop.example.org on port 995: the port usually needs "
       "pop3s:// (TLS from the first byte)\n"},
      {"pop3s://pop.example.org", 110, MailProtocol::kPop3, platform::kErrTlsHandshake,
       "No greeting from the POP3 server pop.example.org on port 110: the port usually needs no "
       "scheme (or pop3+stls://), not pop3s://\n"},
      // The usual pairs, other ports, other failures: nothing.
      {"smtps://mail.example.org", 465, MailProtocol::kSmtp, platform::kWsaEtimedout, ""},
      {"mail.example.org", 587, MailProtocol::kSmtp, platform::kWsaEtimedout, ""},
      {"mail.example.org", 2525, MailProtocol::kSmtp, platform::kWsaEtimedout, ""},
      {"pop3s://pop.example.org", 995, MailProtocol::kPop3, platform::kWsaEtimedout, ""},
      {"mail.example.org", 465, MailProtocol::kSmtp, platform::kWsaEconnrefused, ""},
      {"smtps://mail.example.org", 587, MailProtocol::kSmtp, platform::kErrTlsUntrusted, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " port " + std::to_string(c.port));
    test_support::LogCapture log("server_address_hint.log");
    const email::ServerAddress target = ParseServerAddress(c.text, c.port, c.protocol);
    // LogPortHint() is given no error and picks the case by the last one set. It is set after the
    // parse, so that nothing the parse does can replace it.
    platform::SetLastErrorCode(c.error);
    email::LogPortHint("No greeting from", target, c.protocol);
    // The hint must leave the error as it was, so that the caller can still report the failure it
    // came from. It is read before log.Text(), whose file access could change it.
    EXPECT_EQ(platform::GetLastErrorCode(), c.error);
    EXPECT_EQ(log.Text(), c.log);
  }
}

}  // namespace
