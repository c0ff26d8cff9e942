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

}  // namespace

SmtpSession::SmtpSession() { history_.Resize(kDefaultHistorySlots); }

// A goodbye that fails unexpectedly still closes the socket; nothing leaves
// the destructor.
SmtpSession::~SmtpSession() {
  try {
    if (cancelled_ != 0 && connected_ != 0) {
      // Cancelled reads dropped the connection; one still standing was idle
      // and says goodbye without waiting long.
      cancelled_ = 0;
      if (timeoutMs_ > kGoodbyeTimeoutMs) timeoutMs_ = kGoodbyeTimeoutMs;
    }
    if (connected_ != 0) Disconnect();
  } catch (...) {
    socket_.Close();
  }
}

bool SmtpSession::SendText(const std::string& text) {
  if (socket_.Send(text.data(), static_cast<int>(text.size()))) return true;
  DropConnection();
  return false;
}


bool SmtpSession::Connect(const char* server, int method, const char* user, const char* password,
                          uint16_t port, const char* localAddress) {
  if (connected_ != 0 || server == nullptr) return false;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (connected_ != 0) return false;  // another thread connected meanwhile
  const ServerAddress target = ParseServerAddress(server, port, MailProtocol::kSmtp);
  if (!target.refusal.empty()) {
    platform::SetLastErrorCode(platform::kWsaEinval);
    common::DebugLog::Format(
        "Refused the SMTP server text \"%s\" before connecting: %s, GetLastError returns: %d",
        server, target.refusal.c_str(), static_cast<int>(platform::kWsaEinval));
    return false;
  }
  if (!socket_.Create()) {
    common::DebugLog::WriteWithLastError("Failed to create client socket, GetLastError returns: %d\n");
    return false;
  }
  server = target.host.c_str();
  port = static_cast<uint16_t>(target.port);
  if (server[0] == '\0') platform::SetLastErrorCode(platform::kWsaEinval);
  if (!socket_.Connect(server, port, localAddress, &timeoutMs_)) {
    int error = static_cast<int>(platform::GetLastErrorCode());
    const std::string why =
        socket_.connectFailure().empty() ? "" : " (" + socket_.connectFailure() + ")";
    if (localAddress != nullptr && localAddress[0] != '\0') {
      common::DebugLog::Format(
          "Could not connect to the SMTP server %s on port %d from LocalAddress:%s, "
          "GetLastError returns: %d%s",
          server, port, localAddress, error, why.c_str());
    } else {
      common::DebugLog::Format(
          "Could not connect to the SMTP server %s on port %d, GetLastError returns: %d%s", server,
          port, error, why.c_str());
    }
    socket_.Close();
    platform::SetLastErrorCode(static_cast<uint32_t>(error));
    return false;
  }
  connected_ = 1;
  if (target.tls == TlsMode::kImplicit && !StartTlsOrDrop(target.host)) return false;
  if (!ReadResponse(220)) {
    common::DebugLog::Write("An unexpected SMTP login response was received");
    if (target.tls != TlsMode::kNone)
      DropConnection();
    else
      DisconnectAfterFailure();
    return false;
  }
  heloName_ = ResolveHeloName(heloName_);
  if (target.tls == TlsMode::kUpgrade && !UpgradeToTls(target.host)) return false;
  if (SendsPasswordReadable(method) && !socket_.isTls() && !socket_.PeerIsLoopback()) {
    platform::SetLastErrorCode(platform::kWsaEacces);
    common::DebugLog::Format(
        "Refused AuthMethod %d to the SMTP server %s without TLS: it sends the password "
        "readable (use smtps:// or smtp+starttls://), GetLastError returns: %d",
        method, server, static_cast<int>(platform::kWsaEacces));
    DisconnectAfterFailure();
    return false;
  }
  if (!Greet(method, user, password, target.tls == TlsMode::kUpgrade)) {
    DisconnectAfterFailure();
    common::DebugLog::Write("An unexpected HELO/EHLO response was received");
    return false;
  }
  ready_ = connected_.load();
  return true;
}

// The TLS handshake on the connection; a failure closes it at once.
bool SmtpSession::StartTlsOrDrop(const std::string& host) {
  std::string reason;
  if (socket_.StartTls(host.c_str(), timeoutMs_, &reason)) return true;
  common::DebugLog::Format("TLS with the SMTP server %s failed: %s, GetLastError returns: %d", host.c_str(),
                   reason.c_str(), static_cast<int>(platform::GetLastErrorCode()));
  DropConnection();
  return false;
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

// Closes the socket without a word to the server, keeping the last error.
void SmtpSession::DropConnection() {
  uint32_t reason = platform::GetLastErrorCode();
  Drop();
  platform::SetLastErrorCode(reason);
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
    return ReadResponse(250);
  }
  if (!SendText("EHLO " + heloName_ + "\r\n")) {
    common::DebugLog::Write("An unexpected error occurred while sending the EHLO command");
    return false;
  }
  if (!ReadResponse(250)) {
    common::DebugLog::Write("An unexpected response was received occurred while sending the EHLO command");
    return false;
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

// A clean QUIT keeps the login failure's error code (a successful socket
// call may clear it on some systems); a failed one leaves its own. The
// failing reply stays the last response: the QUIT's reply is not recorded.
void SmtpSession::DisconnectAfterFailure() {
  if (connected_ == 0) return;  // dropped after a failed read or write
  uint32_t reason = platform::GetLastErrorCode();
  keepFailingReply_ = true;
  const bool clean = Disconnect();
  keepFailingReply_ = false;
  if (clean) platform::SetLastErrorCode(reason);
}

bool SmtpSession::Disconnect() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  bool result = false;
  if (connected_ == 0) {
    common::DebugLog::Write("Already disconnected from SMTP server, doing nothing");
  } else {
    if (!SendText("QUIT\r\n")) {
      common::DebugLog::WriteWithLastError("Failed in call to send QUIT command, GetLastError returns: %d");
    }
    result = ReadResponse(221);
    if (!result) {
      platform::SetLastErrorCode(platform::kErrInvalidArgument);
      common::DebugLog::Write("An unexpected QUIT response was received");
    }
    connected_ = 0;
  }
  socket_.Close();
  ready_ = connected_.load();
  return result;
}

void SmtpSession::Abandon() {
  std::unique_lock<std::recursive_mutex> hold(lock_, std::try_to_lock);
  if (hold.owns_lock()) Drop();
}

void SmtpSession::Cancel() {
  cancelled_ = 1;
  continueSending_ = 0;
  std::unique_lock<std::recursive_mutex> idle(lock_, std::try_to_lock);
  if (!idle.owns_lock()) socket_.Interrupt();
}

void SmtpSession::Drop() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  socket_.Close();
  connected_ = 0;
  ready_ = 0;
}

int32_t SmtpSession::ReportProgress(int32_t sent, int32_t total) {
  bytesSent_ = sent;
  bytesTotal_ = total;
  return continueSending_;
}

}  // namespace email
