/*
 * Logs in to a POP3 server and sends its short commands, leaving socket handling to the base
 * class. Connect runs in a fixed order: check the credentials, open, upgrade to TLS if asked,
 * USER, PASS, MarkReady; a failed step returns before the next one. Short commands go through
 * SimpleCommand, which pairs one send with one status line, so replies stay matched to commands.
 * Public commands share one recursive lock, because Delete may call List and ResetAndDisconnect
 * calls Reset while already holding it.
 */
#include "email/pop3/pop3_session.h"

#include "common/debug_log.h"
#include "email/net/reply_limits.h"
#include "email/net/server_address.h"
#include "platform/platform.h"

namespace email {
namespace {

// True when the text could end a protocol line or a C string early.
bool HoldsLineBreakOrNul(const std::string& text) {
  // The length 3 is needed: built from the bare literal, the set would stop at its NUL and hold
  // only CR and LF.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

constexpr ConnectionTexts kPop3Texts = {
    "Refused the POP3 server text \"%s\" before connecting: %s, GetLastError:%d\n",
    "Failed to create client socket, GetLastError:%d\n",
    "Failed while connected to read a command response from the POP3 server\n",
    "TLS with the POP3 server %s failed: %s, GetLastError:%d\n",
    "Already disconnected\n",
    MailProtocol::kPop3,
};

}  // namespace

Pop3Session::Pop3Session() : Connection(kPop3Texts, kDefaultTimeoutMs, kDefaultHistorySlots) {
  ResetState();
}

// The goodbye belongs here and not in the base destructor, where a virtual call would no longer
// reach this class's Quit.
Pop3Session::~Pop3Session() { SayGoodbye(); }

void Pop3Session::ResetState() {
  std::lock_guard<std::recursive_mutex> hold(lock());
  messageCount_ = 0;
  sizesListed_ = statDone_ = idsListed_ = false;
  messageSizes_.clear();
  bytesReceived_ = 0;
  bytesExpected_ = 0;
  ResetConnection(kDefaultTimeoutMs, kDefaultHistorySlots);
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
    // Logging comes before the disconnect, whose QUIT exchange could replace both the last error
    // and the newest history entry that the log text is built from.
    LogReadFailure(readFailure);
    DisconnectAfterFailure();
    return false;
  }
  return true;
}

// `text` (ending in a line end); when the server answered with a reply that
// is not "+OK" (last error 10043), its reply is added, so that a refused
// login shows the server's reason ("...: -ERR [AUTH] Authentication
// failed."). Keeps the last error.
void Pop3Session::LogReadFailure(const char* text) {
  // ReadResponse sets this code right after pushing the refused reply, so entry 0 is that reply.
  // After another error, entry 0 could belong to an earlier command.
  if (platform::GetLastErrorCode() != platform::kWsaEprotonosupport) {
    common::DebugLog::Write(text);
    return;
  }
  std::string line = text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  common::DebugLog::Write(line + ": " + history().At(0) + "\n");
}

bool Pop3Session::Connect(const std::string& server, const std::string& user,
                          const std::string& password, int port) {
  std::lock_guard<std::recursive_mutex> hold(lock());
  // A CR LF inside either value would end the USER or PASS line early, and the rest would go out
  // as a command of its own.
  if (HoldsLineBreakOrNul(user) || HoldsLineBreakOrNul(password)) {
    platform::SetLastErrorCode(platform::kWsaEinval);
    common::DebugLog::Write("Refused a POP3 user name or password holding CR, LF or NUL\n");
    return false;
  }
  const ServerAddress target = ParseServerAddress(server.c_str(), port, MailProtocol::kPop3);
  if (!Open(server.c_str(), target, nullptr)) return false;
  if (target.tls == TlsMode::kUpgrade) {
    if (!SendText("STLS\r\n") || !ReadStatusLine()) {
      // This overwrites the code left by the send or the read, so a time-out here also ends as
      // "not supported".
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
  MarkReady();
  return true;
}

void Pop3Session::LogConnectFailure(const ServerAddress& target, const char*) {
  common::DebugLog::Write("Could not connect to the POP3 mailbox, GetLastError:" +
                          std::to_string(platform::GetLastErrorCode()) + " (the server " +
                          target.host + " on port " + std::to_string(target.port) + ": " +
                          socket().connectFailure() + ")\n");
}

// The same after a failure: POP3 records a reply only when it is not "+OK".
bool Pop3Session::Quit(bool) {
  if (!SendText("QUIT\r\n")) common::DebugLog::Write("Failed to send the QUIT command to the POP3 server\n");
  return ReadStatusLine();
}

// The vectors keep their old contents; the flags alone mark them stale. Message numbers hold for
// one POP3 session only, so Delete must list again after a reconnect.
void Pop3Session::ForgetConnection() { sizesListed_ = statDone_ = idsListed_ = false; }

bool Pop3Session::ResetAndDisconnect() {
  std::lock_guard<std::recursive_mutex> hold(lock());
  Reset();
  return Disconnect();
}

bool Pop3Session::SimpleCommand(const char* command, const char* sendFailure) {
  if (!SendText(command)) {
    common::DebugLog::Write(sendFailure);
    return false;
  }
  return ReadStatusLine();
}

bool Pop3Session::Delete(int32_t n) {
  // Tested before locking, so a call without a connection returns without waiting for another
  // thread's retrieval.
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  if (!sizesListed_ && !List()) return false;
  return SimpleCommand(("DELE " + std::to_string(n) + "\r\n").c_str(),
                       "Failed to send the DELE command to the POP3 server\n");
}

bool Pop3Session::Reset() {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  return SimpleCommand("RSET\r\n", "Failed to send the RSET command to the POP3 server\n");
}

bool Pop3Session::Noop() {
  if (!connected()) return false;
  std::lock_guard<std::recursive_mutex> hold(lock());
  return SimpleCommand("NOOP\r\n", "Failed to send the NOOP command to the POP3 server\n");
}

// Collect hands this to the reply reader as its progress callback, and false ends the read. The
// two counters are stored separately, so another thread may briefly see a new count beside an old
// expected size.
bool Pop3Session::ReportProgress(int32_t bytesHeld, int32_t expectedSize) {
  bytesReceived_ = bytesHeld;
  bytesExpected_ = expectedSize;
  return abortReceiving_ == 0;
}

}  // namespace email
