/*
 * Turns the server text a caller gives into a host, a port and a TLS mode, and explains in words
 * what is wrong when it cannot. ParseServerAddress strips the scheme first, then the brackets and
 * port, and hands the bare host to ClassifyHost, which judges its form by syntax alone, without a
 * lookup. A problem found on the way ends up as text in the address's refusal. Once a connection
 * has failed, LogPortHint uses the thread's last-error code and the parsed address to log a likely
 * mismatch of scheme and port.
 */
#include "email/net/server_address.h"

#include <cstdlib>
#include <cstring>

#include "common/debug_log.h"
#include "platform/platform.h"
#include "platform/tls.h"

namespace email {
namespace {

// The prefix must be lower case, since StartsWithNoCase folds only the text. usualPort counts only
// when neither the text nor the caller names a port.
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

// Measured without the root's trailing dot, which ClassifyHost removes first. Its messages spell
// out both limits, so change them together.
constexpr size_t kMaxNameLength = 253;
constexpr size_t kMaxLabelLength = 63;

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *prefix) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An empty range gives false, which is how "host:" with nothing after the colon is refused as a
// port.
bool AllOf(const std::string& text, size_t from, bool (*test)(char)) {
  if (from >= text.size()) return false;
  for (size_t i = from; i < text.size(); ++i) {
    if (!test(text[i])) return false;
  }
  return true;
}

// Four parts of 0-255 in decimal, no leading zeros, nothing else.
bool IsDottedDecimal(const std::string& text) {
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    size_t start = at;
    int value = 0;
    // Stopping at three digits keeps value at 999 or less. A fourth digit stays unread and fails
    // the next test: in "1234.1.1.1" the second part finds "4" where a dot is due.
    while (at < text.size() && IsDigit(text[at]) && at - start < 3) {
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    size_t digits = at - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
  }
  return at == text.size();
}

// Hex groups of 1-4 digits separated by ":", at most one "::", 8 groups in
// all, the last two of which may be written as a dotted IPv4 address.
bool IsIpv6(const std::string& text) {
  if (text.size() < 2) return false;
  int groups = 0;
  bool compressed = false;
  size_t at = 0;
  // A leading "::" is consumed here because each pass of the loop below expects a group first.
  if (text.compare(0, 2, "::") == 0) {
    compressed = true;
    at = 2;
    if (at == text.size()) return true;  // "::"
  } else if (text[0] == ':') {
    return false;
  }
  for (;;) {
    // Up to five hex digits are taken, one more than allowed, so that an overlong group shows up
    // as digits > 4.
    size_t start = at;
    while (at < text.size() && IsHexDigit(text[at]) && at - start < 5) ++at;
    if (at < text.size() && text[at] == '.') {  // an IPv4 tail
      if (!IsDottedDecimal(text.substr(start))) return false;
      groups += 2;
      break;
    }
    size_t digits = at - start;
    if (digits == 0 || digits > 4) return false;
    ++groups;
    if (at == text.size()) break;
    if (text[at] != ':') return false;
    ++at;
    if (at < text.size() && text[at] == ':') {
      if (compressed) return false;
      compressed = true;
      ++at;
      if (at == text.size()) break;
    } else if (at == text.size()) {
      return false;  // a trailing single ":"
    }
  }
  // "::" has to stand for at least one group, so at most seven may be written beside it.
  return compressed ? groups < 8 : groups == 8;
}

bool IsLabelCharacter(char c) { return IsLetter(c) || IsDigit(c) || c == '-' || c == '_'; }

// A label that a numeric address reader (inet_aton) would take as a number:
// decimal, octal or 0x hex.
bool LooksNumeric(const std::string& label) {
  if (AllOf(label, 0, IsDigit)) return true;
  // A bare "0x" counts as a number too; it needs its own size test because AllOf is false for an
  // empty range.
  return label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X') &&
         (label.size() == 2 || AllOf(label, 2, IsHexDigit));
}

}  // namespace

// A colon commits the host to being IPv6, so a failure there is never retried as a name. why may
// be null and is written only for kInvalid.
HostKind ClassifyHost(const std::string& host, std::string* why) {
  std::string reason;
  if (host.empty()) {
    reason = "an empty host";
  } else if (host.find(':') != std::string::npos) {
    if (IsIpv6(host)) return HostKind::kIpv6;
    reason = "not an IPv6 address";
  } else if (IsDottedDecimal(host)) {
    return HostKind::kIpv4;
  } else if (host[0] == '.') {
    reason = "a leading dot";
  } else {
    std::string name = host;
    // Only one dot goes, so "a.b.." still fails on an empty label.
    if (name.back() == '.') name.pop_back();  // the root: a fully qualified name
    if (name.size() > kMaxNameLength) reason = "a name longer than 253 characters";
    std::string lastLabel;
    size_t start = 0;
    while (reason.empty()) {
      size_t end = name.find('.', start);
      if (end == std::string::npos) end = name.size();
      std::string label = name.substr(start, end - start);
      if (label.empty()) {
        reason = "an empty label";
      } else if (label.size() > kMaxLabelLength) {
        reason = "a label longer than 63 characters";
      } else if (label.front() == '-' || label.back() == '-') {
        reason = "a label that starts or ends with \"-\"";
      } else {
        for (char c : label) {
          if (!IsLabelCharacter(c)) {
            reason = "a character a host name cannot hold";
            break;
          }
        }
      }
      lastLabel = label;
      if (end == name.size()) break;
      start = end + 1;
    }
    if (reason.empty() && LooksNumeric(lastLabel)) {
      reason = "a numeric address other than four decimal numbers of 0-255 (a.b.c.d)";
    }
    if (reason.empty()) return HostKind::kName;
  }
  if (why != nullptr) *why = reason;
  return HostKind::kInvalid;
}

// text must not be null; a port of 0 means the caller gave none. An empty host returns early
// without a refusal being set, and refusals before the final check leave the unsplit text in host.
ServerAddress ParseServerAddress(const char* text, int port, MailProtocol protocol) {
  ServerAddress address;
  address.host = text;
  address.port = port;
  // Stays 0 without a scheme, so an address with no port anywhere comes back with port 0.
  int usualPort = 0;
  for (const Scheme& scheme : kSchemes) {
    if (scheme.protocol != protocol || !StartsWithNoCase(text, scheme.prefix)) continue;
    address.host = text + std::strlen(scheme.prefix);
    // A single closing slash is forgiven only after a scheme; a plain "host/" is refused by
    // ClassifyHost.
    if (!address.host.empty() && address.host.back() == '/') address.host.pop_back();
    address.tls = scheme.tls;
    usualPort = scheme.usualPort;
    break;
  }
  if (address.host.empty()) {
    if (port == 0) address.port = usualPort;
    return address;
  }
  if (address.tls == TlsMode::kNone && address.host.find("://") != std::string::npos) {
    address.refusal = "a scheme this protocol does not know";
    return address;
  }
  // The host, and the port after it when there is one.
  std::string host = address.host;
  std::string portText;
  bool hasPort = false;
  if (host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) {
      address.refusal = "an IPv6 address without its \"]\"";
      return address;
    }
    // rest must be taken before host is overwritten. "[::1]:465" has close = 4, giving rest ":465"
    // and host "::1".
    std::string rest = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!rest.empty()) {
      if (rest[0] != ':') {
        address.refusal = "text after the \"]\" of an IPv6 address";
        return address;
      }
      hasPort = true;
      portText = rest.substr(1);
    }
    if (host.find(':') == std::string::npos) {
      address.refusal = "brackets round something other than an IPv6 address";
      return address;
    }
  } else {
    // Exactly one colon separates a port. With two or more the whole text is taken as a bare IPv6
    // address, so "::1:465" names no port.
    size_t colon = host.find(':');
    if (colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
      hasPort = true;
      portText = host.substr(colon + 1);
      host.erase(colon);
    }
  }
  if (hasPort) {
    long value = 0;
    // Five digits at most keep strtol from overflowing; the range is tested afterwards.
    bool digits = AllOf(portText, 0, IsDigit) && portText.size() <= 5;
    if (digits) value = std::strtol(portText.c_str(), nullptr, 10);
    if (!digits || value < 1 || value > 65535) {
      address.refusal = "a port that is not a number of 1-65535";
      return address;
    }
    // Naming the same port twice is fine; with two different ones neither is preferred.
    if (port != 0 && port != value) {
      address.refusal = "the port " + std::to_string(value) + " in the text and the port " +
                        std::to_string(port) + " given differ";
      return address;
    }
    address.port = static_cast<int>(value);
  } else if (port == 0) {
    address.port = usualPort;
  }
  // Stored before the check, so even a refused host is reported without its port or brackets.
  address.host = host;
  std::string why;
  if (ClassifyHost(host, &why) == HostKind::kInvalid) address.refusal = why;
  return address;
}

// An empty result means there is nothing to suggest. A port that expects TLS from the first byte
// draws a hint for a plain or upgrading connection alike; the plain-start ports do so only for
// implicit TLS.
std::string PortHint(const ServerAddress& target, MailProtocol protocol) {
  const bool implicit = target.tls == TlsMode::kImplicit;
  if (protocol == MailProtocol::kSmtp) {
    if (target.port == 465 && !implicit) {
      return "the port usually needs smtps:// (TLS from the first byte)";
    }
    if (target.port == 587 && implicit) {
      return "the port usually needs smtp+starttls:// (or no scheme), not smtps://";
    }
    if (target.port == 25 && implicit) {
      return "the port usually needs no scheme (or smtp+starttls://), not smtps://";
    }
    return std::string();
  }
  if (protocol == MailProtocol::kImap) {
    if (target.port == 993 && !implicit) {
      return "the port usually needs imaps:// (TLS from the first byte)";
    }
    if (target.port == 143 && implicit) {
      return "the port usually needs imap:// or imap+starttls://, not imaps://";
    }
    return std::string();
  }
  // Any protocol other than SMTP and IMAP is treated as POP3 from here on.
  if (target.port == 995 && !implicit) {
    return "the port usually needs pop3s:// (TLS from the first byte)";
  }
  if (target.port == 110 && implicit) {
    return "the port usually needs no scheme (or pop3+stls://), not pop3s://";
  }
  return std::string();
}

void LogPortHint(const char* what, const ServerAddress& target, MailProtocol protocol) {
  const uint32_t error = platform::GetLastErrorCode();
  // These are the errors such a mismatch tends to cause: a plain client and a TLS server each wait
  // for the other to speak, or a TLS handshake meets a plain-text greeting.
  if (error != platform::kWsaEtimedout && error != platform::kErrTlsHandshake) return;
  const std::string hint = PortHint(target, protocol);
  if (hint.empty()) return;
  common::DebugLog::Write(std::string(what) + " the " +
                          (protocol == MailProtocol::kSmtp   ? "SMTP"
                           : protocol == MailProtocol::kPop3 ? "POP3"
                                                             : "IMAP") + " server " +
                          target.host + " on port " + std::to_string(target.port) + ": " + hint);
}

}  // namespace email
