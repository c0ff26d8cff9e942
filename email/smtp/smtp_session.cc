// SmtpSession: connection, greeting and goodbye.
#include "email/smtp/smtp_session.h"

#include <string>

#include "common/debug_log.h"
#include "email/net/reply_limits.h"
#include "email/net/server_address.h"
#include "platform/platform.h"

namespace email {
namespace {

constexpr int kHostNameBufferSize = 260;

// Lower-case copy of an ASCII text.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// True when one line of an EHLO reply names the STARTTLS extension.
bool OffersStartTls(const std::string& reply) {
  size_t start = 0;
  while (start < reply.size()) {
    size_t end = reply.find("\r\n", start);
    if (end == std::string::npos) end = reply.size();
    if (end - start >= 12) {
      std::string keyword = Lower(reply.substr(start + 4, end - start - 4));
      if (keyword.compare(0, 8, "starttls") == 0 && (keyword.size() == 8 || keyword[8] == ' '))
        return true;
    }
    start = end + 2;
  }
  return false;
}

bool SendsPasswordReadable(int method) { return method == kAuthPlain || method == kAuthXoauth2; }

// The HELO/EHLO name: `configured`, or the local host name for "auto" (or
// "localhost" when the system cannot report one).
std::string ResolveHeloName(const std::string& configured) {
  if (configured != "auto") return configured;
  char name[kHostNameBufferSize] = {0};
  if (!platform::GetLocalHostName(name, sizeof name) || name[0] == '\0') return "localhost";
  return name;
}

constexpr ConnectionTexts kSmtpTexts = {
    "Refused the SMTP server text \"%s\" before connecting: %s, GetLastError returns: %d",
    "Failed to create client socket, GetLastError returns: %d\n",
    "An unexpected SMTP login response was received",
    "TLS with the SMTP server %s failed: %s, GetLastError returns: %d",
    "Already disconnected from SMTP server, doing nothing",
    MailProtocol::kSmtp,
};

}  // namespace

SmtpSession::SmtpSession() : Connection(kSmtpTexts, kDefaultTimeoutMs, kDefaultHistorySlots) {}

SmtpSession::~SmtpSession() { SayGoodbye(); }

bool SmtpSession::Connect(const char* server, int method, const char* user, const char* password,
                          uint16_t port, const char* localAddress) {
  if (connected() != 0 || server == nullptr) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (connected() != 0) return false;  // another thread connected meanwhile
  const ServerAddress target = ParseServerAddress(server, port, MailProtocol::kSmtp);
  if (!Open(server, target, localAddress != nullptr ? localAddress : "")) return false;
  heloName_ = ResolveHeloName(heloName_);
  if (target.tls == TlsMode::kUpgrade && !UpgradeToTls(target.host)) return false;
  if (SendsPasswordReadable(method) && !socket().isTls() && !socket().PeerIsLoopback()) {
    platform::SetLastErrorCode(platform::kWsaEacces);
    common::DebugLog::Format(
        "Refused AuthMethod %d to the SMTP server %s without TLS: it sends the password "
        "readable (use smtps:// or smtp+starttls://), GetLastError returns: %d",
        method, target.host.c_str(), static_cast<int>(platform::kWsaEacces));
    DisconnectAfterFailure();
    return false;
  }
  // Greet names a refused HELO or EHLO itself; a failed login has said
  // what failed.
  if (!Greet(method, user, password, target.tls == TlsMode::kUpgrade)) {
    DisconnectAfterFailure();
    return false;
  }
  MarkReady();
  return true;
}

bool SmtpSession::ReadGreeting() { return ReadResponse(220); }

void SmtpSession::LogConnectFailure(const ServerAddress& target, const char* localAddress) {
  const int error = static_cast<int>(platform::GetLastErrorCode());
  const std::string why =
      socket().connectFailure().empty() ? "" : " (" + socket().connectFailure() + ")";
  if (localAddress != nullptr && localAddress[0] != '\0') {
    common::DebugLog::Format(
        "Could not connect to the SMTP server %s on port %d from LocalAddress:%s, "
        "GetLastError returns: %d%s",
        target.host.c_str(), target.port, localAddress, error, why.c_str());
  } else {
    common::DebugLog::Format(
        "Could not connect to the SMTP server %s on port %d, GetLastError returns: %d%s",
        target.host.c_str(), target.port, error, why.c_str());
  }
}

// EHLO, then STARTTLS when the server offers it (RFC 3207). Anything short
// of a TLS session closes the connection without a further command.
bool SmtpSession::UpgradeToTls(const std::string& host) {
  if (!SendText("EHLO " + heloName_ + "\r\n") || !ReadResponse(250)) {
    common::DebugLog::Write("An unexpected response was received occurred while sending the EHLO command");
    DropConnection();
    return false;
  }
  const char* refusal = nullptr;
  if (!OffersStartTls(lastReply_))
    refusal = "does not offer STARTTLS";
  else if (!SendText("STARTTLS\r\n") || !ReadResponse(220))
    refusal = "refused STARTTLS";
  if (refusal != nullptr) {
    platform::SetLastErrorCode(platform::kWsaEopnotsupp);
    common::DebugLog::Format("The SMTP server %s %s, GetLastError returns: %d", host.c_str(), refusal,
                     static_cast<int>(platform::kWsaEopnotsupp));
    DropConnection();
    return false;
  }
  return StartTlsOrDrop(host);
}

// HELO for method 0 (EHLO when `extended`); otherwise EHLO followed by the
// login exchange.
bool SmtpSession::Greet(int method, const char* user, const char* password, bool extended) {
  const bool login = method >= kAuthCramMd5 && method <= kLastAuthMethod;
  if (!login && !extended) {
    if (!SendText("HELO " + heloName_ + "\r\n")) {
      common::DebugLog::Write("An unexpected error occurred while sending the HELO command");
      return false;
    }
    if (!ReadResponse(250)) return RefusedGreeting();
    return true;
  }
  if (!SendText("EHLO " + heloName_ + "\r\n")) {
    common::DebugLog::Write("An unexpected error occurred while sending the EHLO command");
    return false;
  }
  if (!ReadResponse(250)) {
    common::DebugLog::Write("An unexpected response was received occurred while sending the EHLO command");
    return RefusedGreeting();
  }
  switch (method) {
    case kAuthCramMd5: return AuthCramMd5(user, password);
    case kAuthLogin: return AuthLogin(user, password);
    case kAuthLoginPlain: return AuthLoginPlain(user, password);
    case kAuthPlain: return AuthPlain(user, password);
    case kAuthXoauth2: return AuthXoauth2(user, password);
  }
  return true;  // method 0 after STARTTLS: EHLO only
}

// The refused HELO or EHLO's own line; false.
bool SmtpSession::RefusedGreeting() {
  common::DebugLog::Write("An unexpected HELO/EHLO response was received");
  return false;
}

// After a failed login the failing reply stays the last response: the
// QUIT's reply is read but not recorded (code and history).
bool SmtpSession::Quit(bool afterFailure) {
  if (!SendText("QUIT\r\n")) {
    common::DebugLog::WriteWithLastError("Failed in call to send QUIT command, GetLastError returns: %d");
  }
  keepFailingReply_ = afterFailure;
  const bool answered = ReadResponse(221);
  keepFailingReply_ = false;
  if (answered) return true;
  platform::SetLastErrorCode(platform::kErrInvalidArgument);
  common::DebugLog::Write("An unexpected QUIT response was received");
  return false;
}

int32_t SmtpSession::ReportProgress(int32_t sent, int32_t total) {
  bytesSent_ = sent;
  bytesTotal_ = total;
  return continueSending_;
}

}  // namespace email
