// The email object's SMTP client connection: connects and greets a mail
// server (HELO, or EHLO followed by AUTH CRAM-MD5, AUTH LOGIN or the plain
// AUTH LOGIN PLAIN dialogue), sends composed or pre-rendered messages and
// says goodbye with QUIT.
//
// Every server reply is read by ReadResponse, which waits for readability
// in steps of at most 250 ms, fails after `timeoutMs` without new data or
// when the whole reply has not arrived within twice the time-out plus one
// second, fails when the reply grows beyond 64 KiB (the limits are in
// email/net/reply_limits.h), reads a multi-line reply whole (RFC 5321:
// complete at its final line) and pushes one history entry per reply: the
// text from the line that decided to the end. Every failure writes one text
// to the DebugLog and answers false; the reason is left in the thread's
// last-error code (22 unexpected reply, 10060 time-out, 10040 reply too
// long, 10043 no reply line with the expected code). A read or write that
// fails, and an aborted send, leave the session disconnected (socket
// closed, no QUIT): nothing more is said on a connection in an unknown
// state. Passwords are never written to the log.
//
// The DATA content goes out with dot transparency applied on the wire
// (every line beginning with '.' gets one more '.'), followed by ".\r\n"
// when it already ends in CR LF and by "\r\n.\r\n" otherwise, so the
// server stores exactly the rendered message; the foreground and the
// prepared send put the same bytes on the wire.
//
// Thread safety: Connect, Disconnect, SendMessage and SendPreparedMessage may
// be called from any thread; they serialise on the session's recursive lock.
// The flags, counters, time-out, abort switch and history may be used from
// any thread at any time without waiting for that lock.
#ifndef EMAIL_SMTP_SMTP_SESSION_H_
#define EMAIL_SMTP_SMTP_SESSION_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "email/net/client_socket.h"
#include "email/net/response_history.h"
#include "email/smtp/mail_address.h"

namespace email {

class BodyPart;
class SmtpMessage;
class WireWriter;

// The authentication exchange run after EHLO; 0 means HELO, no login.
enum AuthMethod : int {
  kAuthNone = 0,
  kAuthCramMd5 = 1,
  kAuthLogin = 2,
  kAuthLoginPlain = 3,
  kAuthPlain = 4,    // AUTH PLAIN with an initial response (RFC 4616)
  kAuthXoauth2 = 5,  // AUTH XOAUTH2: the password is an OAuth 2 access token
};
constexpr int kLastAuthMethod = kAuthXoauth2;

class SmtpSession {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 60000;
  static constexpr int kDefaultHistorySlots = 10;

  SmtpSession();
  // Runs Disconnect (QUIT) first when connected.
  ~SmtpSession();
  SmtpSession(const SmtpSession&) = delete;
  SmtpSession& operator=(const SmtpSession&) = delete;

  // Connects to `server`:`port` (binding to `localAddress` when it is not
  // empty), reads the 220 greeting and logs in with `method` (an AuthMethod;
  // any other value greets with HELO). True when logged in; a failed login
  // has already sent QUIT and closed the socket. False at once when already
  // connected or `server` is null.
  // `server` may carry a TLS scheme (server_address.h): "smtps://" starts
  // TLS before the greeting; "smtp+starttls://" sends EHLO, STARTTLS (when
  // offered), then greets again over TLS (EHLO even for method 0). Any TLS
  // failure, a missing STARTTLS offer or its refusal closes the socket
  // without sending anything more: no QUIT, no login. Methods 4 and 5 send
  // the password readable inside the session, so without TLS they run only
  // to a server on a loopback address (else last error 10013).
  bool Connect(const char* server, int method, const char* user, const char* password,
               uint16_t port, const char* localAddress);
  // Sends QUIT and closes the socket in every case. True when the server
  // answered 221.
  bool Disconnect();
  // After an unexpected failure left the conversation in an unknown state:
  // closes the socket without QUIT and clears the connection flags, unless
  // another thread holds the session (its own failure handling closes it).
  void Abandon();

  // Sends `message` as rendered by its BodyParts: MAIL, one RCPT per To, Cc
  // and Bcc recipient, DATA, the content and the end marker. True on the
  // server's final 250. A plain message with a body line longer than 998
  // characters is refused before MAIL (nothing sent, last error 10040). A
  // refused envelope leaves the connection open. A body part that cannot be
  // produced after DATA was accepted (an attachment gone) closes the
  // connection without the end marker, so the server discards the message,
  // logs it and leaves the session disconnected; any other failure inside
  // DATA (or an abort) drops the connection too.
  bool SendMessage(const SmtpMessage& message);
  // Sends `length` bytes of a rendered message (from SmtpMessage::SaveToMemory)
  // to `recipients`, with the envelope sender of `message`, in chunks of
  // `chunkSize` wire bytes; progress and the abort switch are checked before
  // each chunk (ReportProgress). Long plain lines are refused as above.
  bool SendPreparedMessage(const char* data, size_t length,
                           const std::vector<MailAddress>& recipients, const SmtpMessage& message,
                           size_t chunkSize);

  // Reads one reply; true when one of its lines carries `expectedCode`.
  // REQUIRES: called under the session's lock (from the operations above,
  // or by a test holding the connection alone).
  bool ReadResponse(int expectedCode);
  // Stores the progress and answers the current continueSending().
  int32_t ReportProgress(int32_t sent, int32_t total);

  // The login exchanges (run by Connect after EHLO).
  bool AuthLogin(const char* user, const char* password);
  bool AuthLoginPlain(const char* user, const char* password);
  bool AuthCramMd5(const char* user, const char* password);
  bool AuthPlain(const char* user, const char* password);
  bool AuthXoauth2(const char* user, const char* token);

  // Closes the socket without a QUIT and clears the connection flags.
  void Drop();

  // ---- Usable from any thread without the lock ----

  // Stops a prepared send before its next chunk, and a connect under way
  // (look-up, TCP, TLS handshake, greeting) within one wait step.
  void Abort() {
    continueSending_ = 0;
    socket_.StopConnect();  // a connect under way ends too
  }
  // For the object's destruction: every read from now on ends at its next
  // pass (within kWaitStepMs) and a send before its next chunk, which drops
  // the connection; when another thread is at work on the session, its
  // socket is interrupted as well, so that a read or a send blocked on a
  // server that stopped reading ends at once. An idle connection still
  // standing at destruction waits at most kGoodbyeTimeoutMs for the reply to
  // its QUIT (email/net/reply_limits.h).
  void Cancel();
  int32_t continueSending() const { return continueSending_; }
  void SetTimeoutMs(uint32_t ms) { timeoutMs_ = ms; }
  uint32_t timeoutMs() const { return timeoutMs_; }
  int32_t lastResponseCode() const { return lastResponseCode_; }
  int32_t bytesSent() const { return bytesSent_; }
  int32_t bytesTotal() const { return bytesTotal_; }
  int32_t connected() const { return connected_; }
  // Copy of connected(), taken at the end of Connect() and Disconnect(); the
  // email object tests this one.
  int32_t ready() const { return ready_; }
  // The reply history (it holds its own lock).
  ResponseHistory& history() { return history_; }
  const ResponseHistory& history() const { return history_; }

  // ---- REQUIRES: the lock is held, or no other thread uses the session ----

  // The HELO/EHLO name; "auto" asks the system for the local host name.
  const std::string& heloName() const { return heloName_; }
  void SetHeloName(const std::string& name) { heloName_ = name; }
  ClientSocket& socket() { return socket_; }

 private:
  bool ReadResponse(int expectedCode, int alsoAccepted);
  std::string Challenge() const;

  // Sends all of `text`; a failed send drops the connection.
  bool SendText(const std::string& text);
  bool Greet(int method, const char* user, const char* password, bool extended);
  bool StartTlsOrDrop(const std::string& host);
  bool UpgradeToTls(const std::string& host);
  void DisconnectAfterFailure();
  void DropConnection();
  bool SendEnvelope(const std::string& from, const std::vector<MailAddress>& recipients);
  bool SendContent(const SmtpMessage& message, bool* unproduced);
  bool SendBodyPart(const BodyPart& part, bool isRoot, WireWriter* writer, bool* unproduced);
  bool AbandonData();
  bool SendPreparedContent(const char* data, size_t length, size_t chunkSize);
  bool ReadEndOfMessageReply();

  ClientSocket socket_;
  std::atomic<int32_t> connected_{0};
  std::atomic<int32_t> ready_{0};
  ResponseHistory history_;
  std::string heloName_ = "auto";
  std::string lastReply_;  // the text from the deciding line of the last reply
  std::atomic<uint32_t> timeoutMs_{kDefaultTimeoutMs};
  std::atomic<int32_t> lastResponseCode_{0};
  std::recursive_mutex lock_;
  std::atomic<int32_t> continueSending_{0};
  std::atomic<int32_t> cancelled_{0};
  std::atomic<int32_t> bytesSent_{0};
  std::atomic<int32_t> bytesTotal_{0};
  // Set while the QUIT after a failed login runs: its reply is read but not
  // recorded, so the failing reply stays the last one (code and history).
  bool keepFailingReply_ = false;
};

}  // namespace email

#endif  // EMAIL_SMTP_SMTP_SESSION_H_
