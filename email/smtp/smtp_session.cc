// SmtpSession: connection, greeting and goodbye.
#include "email/smtp/smtp_session.h"

#include <string>

#include "email/smtp/smtp_log.h"
#include "platform/platform.h"

namespace email {
namespace {

constexpr int kHostNameBufferSize = 260;

// The HELO/EHLO name: `configured`, or the local host name for "auto" (or
// "localhost" when the system cannot report one).
std::string ResolveHeloName(const std::string& configured) {
  if (configured != "auto") return configured;
  char name[kHostNameBufferSize] = {0};
  if (!platform::GetLocalHostName(name, sizeof name) || name[0] == '\0') return "localhost";
  return name;
}

}  // namespace

SmtpSession::SmtpSession() { responseHistory.Resize(10); }

// A goodbye that fails unexpectedly still closes the socket; nothing leaves
// the destructor.
SmtpSession::~SmtpSession() {
  try {
    if (connected != 0) Disconnect();
  } catch (...) {
    socket.Close();
  }
}

bool SmtpSession::SendText(const std::string& text) {
  return socket.Send(text.data(), static_cast<int>(text.size()));
}

bool SmtpSession::Connect(const char* server, int method, const char* user, const char* password,
                          uint16_t port, const char* localAddress) {
  if (connected != 0 || server == nullptr) return false;
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (connected != 0) return false;  // another thread connected meanwhile
  if (!socket.Create()) {
    smtp_log::WithLastError("Failed to create client socket, GetLastError returns: %d\n");
    return false;
  }
  if (server[0] == '\0') platform::SetLastErrorCode(platform::kWsaEinval);
  if (!socket.Connect(server, port, localAddress)) {
    int error = static_cast<int>(platform::GetLastErrorCode());
    if (localAddress != nullptr && localAddress[0] != '\0') {
      smtp_log::Format(
          "Could not connect to the SMTP server %s on port %d from LocalAddress:%s, "
          "GetLastError returns: %d",
          server, port, localAddress, error);
    } else {
      smtp_log::Format(
          "Could not connect to the SMTP server %s on port %d, GetLastError returns: %d", server,
          port, error);
    }
    socket.Close();
    platform::SetLastErrorCode(static_cast<uint32_t>(error));
    return false;
  }
  connected = 1;
  if (!ReadResponse(220)) {
    smtp_log::Write("An unexpected SMTP login response was received");
    DisconnectAfterFailure();
    return false;
  }
  heloName = ResolveHeloName(heloName);
  if (!Greet(method, user, password)) {
    DisconnectAfterFailure();
    smtp_log::Write("An unexpected HELO/EHLO response was received");
    return false;
  }
  ready = connected.load();
  return true;
}

// HELO for method 0; otherwise EHLO followed by the login exchange.
bool SmtpSession::Greet(int method, const char* user, const char* password) {
  if (method < kAuthCramMd5 || method > kAuthLoginPlain) {
    if (!SendText("HELO " + heloName + "\r\n")) {
      smtp_log::Write("An unexpected error occurred while sending the HELO command");
      return false;
    }
    return ReadResponse(250);
  }
  if (!SendText("EHLO " + heloName + "\r\n")) {
    smtp_log::Write("An unexpected error occurred while sending the EHLO command");
    return false;
  }
  if (!ReadResponse(250)) {
    smtp_log::Write("An unexpected response was received occurred while sending the EHLO command");
    return false;
  }
  switch (method) {
    case kAuthCramMd5: return AuthCramMd5(user, password);
    case kAuthLogin: return AuthLogin(user, password);
    case kAuthLoginPlain: return AuthLoginPlain(user, password);
  }
  return false;
}

// A clean QUIT keeps the login failure's error code (a successful socket
// call may clear it on some systems); a failed one leaves its own.
void SmtpSession::DisconnectAfterFailure() {
  uint32_t reason = platform::GetLastErrorCode();
  if (Disconnect()) platform::SetLastErrorCode(reason);
}

bool SmtpSession::Disconnect() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  bool result = false;
  if (connected == 0) {
    smtp_log::Write("Already disconnected from SMTP server, doing nothing");
  } else {
    if (!SendText("QUIT\r\n")) {
      smtp_log::WithLastError("Failed in call to send QUIT command, GetLastError returns: %d");
    }
    result = ReadResponse(221);
    if (!result) {
      platform::SetLastErrorCode(platform::kErrInvalidArgument);
      smtp_log::Write("An unexpected QUIT response was received");
    }
    connected = 0;
  }
  socket.Close();
  ready = connected.load();
  return result;
}

void SmtpSession::Abandon() {
  std::unique_lock<std::recursive_mutex> hold(lock, std::try_to_lock);
  if (!hold.owns_lock()) return;
  socket.Close();
  connected = 0;
  ready = 0;
}

int32_t SmtpSession::ReportProgress(int32_t sent, int32_t total) {
  bytesSent = sent;
  bytesTotal = total;
  return continueSending;
}

}  // namespace email
