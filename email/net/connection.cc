/*
 * Runs the life of a mail connection for the protocol sessions derived from it. Open drops what
 * stood before, connects, starts TLS where the target wants it from the first byte and has the
 * session read its greeting. From then on a failed send, read or TLS step closes the socket at
 * once, while an orderly end goes through the session's Quit. The session lock guards these steps;
 * Cancel and Abandon merely try it, so they do not wait behind a blocked transfer. Much of the
 * code saves the last error across clean-up calls, so that callers see the cause.
 */
#include "email/net/connection.h"

#include <functional>
#include <utility>

#include "common/debug_log.h"
#include "email/net/reply_limits.h"
#include "platform/platform.h"

namespace email {

Connection::Connection(const ConnectionTexts& texts, uint32_t timeoutMs, int historySlots)
    : texts_(texts), timeoutMs_(timeoutMs) {
  history_.Reset(historySlots);
}

Connection::~Connection() = default;

void Connection::SayGoodbye() noexcept {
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

bool Connection::Open(const char* serverText, const ServerAddress& target,
                      const char* localAddress) {
  // Tested before Drop, so a refused target does not cost the caller a connection that is still
  // standing.
  if (!target.refusal.empty()) {
    platform::SetLastErrorCode(platform::kWsaEinval);
    common::DebugLog::Format(texts_.refusedServer, serverText, target.refusal.c_str(),
                             static_cast<int>(platform::kWsaEinval));
    return false;
  }
  Drop();  // a handle left open would leak when Create replaces it
  if (!socket_.Create()) {
    common::DebugLog::WriteWithLastError(texts_.createFailure);
    return false;
  }
  const char* host = target.host.c_str();
  const uint16_t port = static_cast<uint16_t>(target.port);
  // Connect turns an empty host down without setting an error code, so the code is set here
  // beforehand.
  if (host[0] == '\0') platform::SetLastErrorCode(platform::kWsaEinval);
  const bool standing = localAddress != nullptr
                            ? socket_.Connect(host, port, localAddress, &timeoutMs_)
                            : socket_.Connect(host, port, timeoutMs_);
  if (!standing) {
    // Saved first, as the logging hook and Close may both change it.
    const uint32_t error = platform::GetLastErrorCode();
    LogConnectFailure(target, localAddress);
    socket_.Close();
    platform::SetLastErrorCode(error);
    return false;
  }
  // Set before TLS and the greeting, because DisconnectAfterFailure does nothing while this is 0.
  connected_ = 1;
  if (target.tls == TlsMode::kImplicit && !StartTlsOrDrop(target.host)) {
    LogPortHint("No TLS from", target, texts_.protocol);
    return false;
  }
  if (!ReadGreeting()) {
    common::DebugLog::Write(texts_.greetingFailure);
    LogPortHint("No greeting from", target, texts_.protocol);
    // Over TLS nothing more is said to a server that did not greet.
    if (target.tls != TlsMode::kNone)
      DropConnection();
    else
      DisconnectAfterFailure();
    return false;
  }
  return true;
}

bool Connection::SendText(const std::string& text) {
  if (socket_.Send(text.data(), static_cast<int>(text.size()))) return true;
  DropConnection();
  return false;
}

bool Connection::StartTlsOrDrop(const std::string& host) {
  std::string reason;
  if (socket_.StartTls(host.c_str(), timeoutMs_, &reason)) return true;
  common::DebugLog::Format(texts_.tlsFailure, host.c_str(), reason.c_str(),
                   static_cast<int>(platform::GetLastErrorCode()));
  DropConnection();
  return false;
}

// A clean goodbye keeps the failure's error code (a successful socket call
// may clear it on some systems); a failed one leaves its own.
void Connection::DisconnectAfterFailure() {
  if (connected_ == 0) return;  // dropped after a failed read or write
  const uint32_t reason = platform::GetLastErrorCode();
  if (Disconnect(true)) platform::SetLastErrorCode(reason);
}

bool Connection::Disconnect() { return Disconnect(false); }

bool Connection::Disconnect(bool afterFailure) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  bool result = false;
  if (connected_ == 0) {
    common::DebugLog::Write(texts_.alreadyDisconnected);
  } else {
    // Quit may drop the connection itself when its send or read fails; the steps after it can be
    // repeated without harm, since closing an already closed socket just returns -1.
    result = Quit(afterFailure);
    connected_ = 0;
    ForgetConnection();
  }
  const uint32_t error = platform::GetLastErrorCode();
  socket_.Close();
  platform::SetLastErrorCode(error);
  ready_ = connected_.load();
  return result;
}

void Connection::DropConnection() {
  const uint32_t error = platform::GetLastErrorCode();
  Drop();
  platform::SetLastErrorCode(error);
}

void Connection::Drop() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  socket_.Close();
  connected_ = 0;
  ready_ = 0;
  ForgetConnection();
}

void Connection::Abandon() {
  // The mutex is recursive, so the attempt also succeeds when the calling thread already holds it.
  std::unique_lock<std::recursive_mutex> hold(lock_, std::try_to_lock);
  if (hold.owns_lock()) Drop();
}

void Connection::Cancel() {
  // Set before the lock is tried, so a read under way, or one begun just after, sees it at its
  // next check. If the lock is free the socket stays open, which leaves SayGoodbye a connection to
  // end properly.
  cancelled_ = 1;
  StopTransfers();
  std::unique_lock<std::recursive_mutex> idle(lock_, std::try_to_lock);
  if (!idle.owns_lock()) socket_.Interrupt();
}

ReadOutcome Connection::ReadReply(const ReplyRule& rule, ReadSettings settings,
                                  ReplyBuffer* reply, bool record) {
  settings.timeoutMs = &timeoutMs_;
  std::function<bool(size_t)> progress = std::move(settings.progress);
  // Wraps the caller's own check, which may be empty, and asks the cancel flag first. Capturing
  // the local by reference is sound because CollectReply finishes before this function returns.
  settings.progress = [this, &progress](size_t held) {
    return cancelled_ == 0 && (!progress || progress(held));
  };
  const ReadOutcome outcome =
      CollectReply(&socket_, rule, settings, reply, record ? &history_ : nullptr);
  if (outcome != ReadOutcome::kComplete) DropConnection();
  return outcome;
}

void Connection::ResetConnection(uint32_t timeoutMs, int historySlots) {
  // Resets state without closing the socket, which is why no connection may stand here.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  connected_ = 0;
  ready_ = 0;
  timeoutMs_ = timeoutMs;
  history_.Reset(historySlots);
}

}  // namespace email
