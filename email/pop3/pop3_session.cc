#include "email/pop3/pop3_session.h"

#include "common/debug_log.h"
#include "email/net/reply_limits.h"
#include "email/net/server_address.h"
#include "platform/platform.h"

namespace email {
namespace {

// True when the text could end a protocol line or a C string early.
bool HoldsLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

Pop3Session::Pop3Session() { ResetState(); }

// A goodbye that fails unexpectedly still closes the socket; nothing leaves
// the destructor.
Pop3Session::~Pop3Session() {
  try {
    if (cancelled_ != 0 && connected_) {
      // Cancelled reads dropped the connection; one still standing was idle
      // and says goodbye without waiting long.
      cancelled_ = 0;
      if (timeoutMs_ > kGoodbyeTimeoutMs) timeoutMs_ = kGoodbyeTimeoutMs;
    }
    if (connected_) Disconnect();
  } catch (...) {
    socket_.Close();
  }
}

void Pop3Session::ResetState() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  messageCount_ = 0;
  sizesListed_ = statDone_ = idsListed_ = false;
  messageSizes_.clear();
  bytesReceived_ = 0;
  bytesExpected_ = 0;
  connected_ = 0;
  ready_ = 0;
  timeoutMs_ = kDefaultTimeoutMs;
  history_.Reset(kDefaultHistorySlots);
}

bool Pop3Session::SendText(const std::string& text) {
  if (socket_.Send(text.data(), static_cast<int>(text.size()))) return true;
  DropConnection();
  return false;
}

// A clean QUIT keeps the failure's error code (a successful socket call may
// clear it on some systems); a failed one leaves its own.
void Pop3Session::DisconnectAfterFailure() {
  if (!connected_) return;  // dropped after a failed read or write
  uint32_t reason = platform::GetLastErrorCode();
  if (Disconnect()) platform::SetLastErrorCode(reason);
}

bool Pop3Session::SendLogin(const char* command, const std::string& value, const char* sendFailure,
                            const char* readFailure) {
  // The whole line goes out, however long: a cut line would lack its CR LF
  // and the server would take the next command as its continuation.
  if (!SendText(std::string(command) + " " + value + "\r\n")) {
    common::DebugLog::Write(sendFailure);
    DisconnectAfterFailure();
    return false;
  }
  if (!ReadStatusLine()) {
    common::DebugLog::Write(readFailure);
    DisconnectAfterFailure();
    return false;
  }
  return true;
}

bool Pop3Session::Connect(const std::string& server, const std::string& user,
                          const std::string& password, int port) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (HoldsLineBreakOrNul(user) || HoldsLineBreakOrNul(password)) {
    platform::SetLastErrorCode(platform::kWsaEinval);
    common::DebugLog::Write("Refused a POP3 user name or password holding CR, LF or NUL\n");
    return false;
  }
  const ServerAddress target = ParseServerAddress(server.c_str(), port, MailProtocol::kPop3);
  if (!target.refusal.empty()) {
    platform::SetLastErrorCode(platform::kWsaEinval);
    common::DebugLog::Write("Refused the POP3 server text \"" + server + "\" before connecting: " +
                    target.refusal + ", GetLastError:" + std::to_string(platform::kWsaEinval) +
                    "\n");
    return false;
  }
  socket_.Close();  // a handle left open would leak when Create replaces it
  if (!socket_.Create()) {
    common::DebugLog::WriteWithLastError("Failed to create client socket, GetLastError:%d\n");
    return false;
  }
  if (!socket_.Connect(target.host.c_str(), static_cast<uint16_t>(target.port), timeoutMs_)) {
    uint32_t error = platform::GetLastErrorCode();
    common::DebugLog::Write("Could not connect to the POP3 mailbox, GetLastError:" +
                    std::to_string(error) + " (the server " + target.host + " on port " +
                    std::to_string(target.port) + ": " + socket_.connectFailure() + ")\n");
    socket_.Close();
    platform::SetLastErrorCode(error);
    return false;
  }
  connected_ = 1;
  if (target.tls == TlsMode::kImplicit && !StartTlsOrDrop(target.host)) return false;
  if (!ReadStatusLine()) {
    common::DebugLog::Write("Failed while connected to read a command response from the POP3 server\n");
    if (target.tls != TlsMode::kNone)
      DropConnection();
    else
      DisconnectAfterFailure();
    return false;
  }
  if (target.tls == TlsMode::kUpgrade) {
    if (!SendText("STLS\r\n") || !ReadStatusLine()) {
      platform::SetLastErrorCode(platform::kWsaEopnotsupp);
      common::DebugLog::Write("The POP3 server " + target.host + " refused STLS, GetLastError:" +
                      std::to_string(platform::kWsaEopnotsupp) + "\n");
      DropConnection();
      return false;
    }
    if (!StartTlsOrDrop(target.host)) return false;
  }
  if (!SendLogin("USER", user, "Failed to send the USER command to the POP3 server\n",
                 "Failed while connected to read a USER command response from the POP3 "
                 "server\n")) {
    return false;
  }
  if (!SendLogin("PASS", password, "Failed to send the PASS command to the POP3 server\n",
                 "Failed while connected to read a PASS command response from the POP3 "
                 "server\n")) {
    return false;
  }
  ready_ = connected_.load();
  return true;
}

// The TLS handshake on the connection; a failure closes it at once.
bool Pop3Session::StartTlsOrDrop(const std::string& host) {
  std::string reason;
  if (socket_.StartTls(host.c_str(), timeoutMs_, &reason)) return true;
  common::DebugLog::Write("TLS with the POP3 server " + host + " failed: " + reason + ", GetLastError:" +
                  std::to_string(static_cast<int>(platform::GetLastErrorCode())) + "\n");
  DropConnection();
  return false;
}

void Pop3Session::Cancel() {
  cancelled_ = 1;
  abortReceiving_ = 1;
  std::unique_lock<std::recursive_mutex> idle(lock_, std::try_to_lock);
  if (!idle.owns_lock()) socket_.Interrupt();
}

// Closes the socket without a word to the server, keeping the last error.
void Pop3Session::DropConnection() {
  uint32_t error = platform::GetLastErrorCode();
  Drop();
  platform::SetLastErrorCode(error);
}

bool Pop3Session::Disconnect() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  bool result = false;
  if (connected_) {
    if (!SendText("QUIT\r\n")) common::DebugLog::Write("Failed to send the QUIT command to the POP3 server\n");
    result = ReadStatusLine();
    connected_ = 0;
    sizesListed_ = statDone_ = idsListed_ = false;
  } else {
    common::DebugLog::Write("Already disconnected\n");
  }
  uint32_t error = platform::GetLastErrorCode();
  socket_.Close();
  platform::SetLastErrorCode(error);
  ready_ = connected_.load();
  return result;
}

bool Pop3Session::ResetAndDisconnect() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  Reset();
  return Disconnect();
}

void Pop3Session::Abandon() {
  std::unique_lock<std::recursive_mutex> hold(lock_, std::try_to_lock);
  if (hold.owns_lock()) Drop();
}

void Pop3Session::Drop() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  socket_.Close();
  connected_ = 0;
  ready_ = 0;
  sizesListed_ = statDone_ = idsListed_ = false;
}

bool Pop3Session::Delete(int32_t n) {
  if (!connected_) return false;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!sizesListed_ && !List()) return false;
  if (!SendText("DELE " + std::to_string(n) + "\r\n")) {
    common::DebugLog::Write("Failed to send the DELE command to the POP3 server\n");
    return false;
  }
  return ReadStatusLine();
}

bool Pop3Session::Reset() {
  if (!connected_) return false;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!SendText("RSET\r\n")) {
    common::DebugLog::Write("Failed to send the RSET command to the POP3 server\n");
    return false;
  }
  return ReadStatusLine();
}

bool Pop3Session::Noop() {
  if (!connected_) return false;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!SendText("NOOP\r\n")) {
    common::DebugLog::Write("Failed to send the NOOP command to the POP3 server\n");
    return false;
  }
  return ReadStatusLine();
}

bool Pop3Session::ReportProgress(int32_t bytesHeld, int32_t expectedSize) {
  bytesReceived_ = bytesHeld;
  bytesExpected_ = expectedSize;
  return abortReceiving_ == 0;
}

}  // namespace email
