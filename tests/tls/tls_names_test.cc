// The server name as the TLS checks read it, and our own rule for the names
// of a certificate: no common-name fallback, wildcards for one leftmost
// label of a base that is not a public suffix, addresses by their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tls_engine.h"

namespace {

using platform::tls::CertificateNames;
using platform::tls::CheckCertificateNames;
using platform::tls::ParsePeerName;
using platform::tls::PeerName;

// Runs server texts through ParsePeerName and compares the result with what each row expects, then
// hands parsed peers to CheckCertificateNames together with names set by hand. The parse comes
// first because the check takes the PeerName it fills, so the matching tests lean on the parser
// too. Bytes builds the raw address strings that both tables use, one char per number, zeros
// included. A null reason from the check means a match; otherwise it is the text of the refusal.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Raw addresses in network byte order, 4 bytes for IPv4 and 16 for IPv6, not their printed form.
const std::string kLoopback4 = Bytes({127, 0, 0, 1});
const std::string kLoopback6 = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

TEST(TlsNames, ServerTextsAreHostNamesOrAddresses) {
  struct Case {
    const char* text;
    bool accepted;
    const char* host;  // as the checks and SNI see it
    std::string address;
  };
  // In 2001:db8::a:1 four groups are written, so the double colon stands for the other four: 8
  // zero bytes between 0d b8 and 00 0a, 16 bytes in all. A dotted tail fills the last 4 bytes, as
  // in ::ffff:192.0.2.1.
  const Case cases[] = {
      {"localhost", true, "localhost", ""},
      {"Mail.Example.ORG.", true, "mail.example.org", ""},
      {"mail_1.example.org", true, "mail_1.example.org", ""},
      {"127.0.0.1", true, "127.0.0.1", kLoopback4},
      {"[::1]", true, "::1", kLoopback6},
      {"::1", true, "::1", kLoopback6},
      {"2001:db8::a:1",
       true,
       "2001:db8::a:1",
       Bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0, 1})},
      {"::ffff:192.0.2.1",
       true,
       "::ffff:192.0.2.1",
       Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1})},
      {"1:2:3:4:5:6:7:8", true, "1:2:3:4:5:6:7:8",
       Bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8})},
      {"", false, "", ""},
      {".", false, "", ""},
      {".example.org", false, "", ""},
      {"example..org", false, "", ""},
      {"example.org..", false, "", ""},
      {"127.1", false, "", ""},
      {"0177.0.0.1", false, "", ""},
      {"256.0.0.1", false, "", ""},
      {"1.2.3.4.5", false, "", ""},
      {"[127.0.0.1]", false, "", ""},
      {"1:2:3:4:5:6:7:8:9", false, "", ""},
      {"1::2::3", false, "", ""},
      {"1:2:", false, "", ""},
      {"[::1", false, "", ""},
      {"exa mple.org", false, "", ""},
      {"host:25", false, "", ""},
      {"*.example.org", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PeerName peer;
    // A wrong verdict ends the whole test, so later rows do not run. For refused texts nothing is
    // asked about what peer holds.
    ASSERT_EQ(ParsePeerName(c.text, &peer), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(peer.host, c.host);
    // An empty address in a row marks a host name, so the expected flag needs no column of its
    // own.
    EXPECT_EQ(peer.isAddress, !c.address.empty());
    EXPECT_EQ(peer.address, c.address);
  }
}

TEST(TlsNames, CertificateNamesByOurOwnRule) {
  struct Case {
    const char* server;
    std::vector<std::string> dns;
    std::vector<std::string> addresses;
    bool matches;
  };
  const Case cases[] = {
      {"a.mailsift.test", {"*.mailsift.test"}, {}, true},
      {"A.MailSift.Test.", {"*.mailsift.test."}, {}, true},
      {"a.b.mailsift.test", {"*.mailsift.test"}, {}, false},
      {"mailsift.test", {"*.mailsift.test"}, {}, false},
      {"mailsift.test", {"*.test"}, {}, false},  // a top-level domain
      {"example.co.uk", {"*.co.uk"}, {}, false},  // a public suffix
      {"www.example.co.uk", {"*.example.co.uk"}, {}, true},
      {"foo.example.org", {"f*.example.org"}, {}, false},  // partial wildcards
      {"foo.example.org", {"*oo.example.org"}, {}, false},
      {"a.example.org", {"a.*.org"}, {}, false},
      {"host", {"*"}, {}, false},
      {"WWW.Example.org", {"other.example.org", "www.example.ORG"}, {}, true},
      {"localhost", {}, {kLoopback4}, false},
      {"127.0.0.1", {"127.0.0.1"}, {}, false},  // addresses only as addresses
      {"127.0.0.1", {"*.0.0.1"}, {}, false},
      {"127.0.0.1", {"localhost"}, {kLoopback4}, true},
      {"127.0.0.2", {}, {kLoopback4}, false},
      {"::1", {}, {kLoopback4, kLoopback6}, true},
      {"[::1]", {}, {kLoopback4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    PeerName peer;
    ASSERT_TRUE(ParsePeerName(c.server, &peer));
    CertificateNames names;
    // Set for each row, so a refusal has to come from comparing the lists and not from the
    // certificate lacking alternative names.
    names.hasAltNames = true;
    names.dns = c.dns;
    names.addresses = c.addresses;
    const char* reason = CheckCertificateNames(peer, names);
    EXPECT_EQ(reason == nullptr, c.matches) << (reason != nullptr ? reason : "matched");
  }
}

TEST(TlsNames, ACertificateWithoutAlternativeNamesNamesNothing) {
  PeerName peer;
  ASSERT_TRUE(ParsePeerName("localhost", &peer));
  CertificateNames names;  // a common name alone is all such a certificate has
  const char* reason = CheckCertificateNames(peer, names);
  // Must be fatal: the next line builds a std::string from reason, which is undefined for a null
  // pointer.
  ASSERT_NE(reason, nullptr);
  // Ties the test to the wording of the refusal, which has to keep the phrase "common name".
  EXPECT_NE(std::string(reason).find("common name"), std::string::npos) << reason;
}

}  // namespace
