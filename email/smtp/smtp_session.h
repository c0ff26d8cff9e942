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
// The connection itself (socket, lock, history, time-out, flags, Disconnect,
// Drop, Abandon, Cancel) is the Connection this session derives from
// (email/net/connection.h); the goodbye is QUIT, answered 221.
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
#include <string>
#include <vector>

#include "email/net/connection.h"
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

class SmtpSession : public Connection {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 60000;

  SmtpSession();
  // Runs Disconnect (QUIT) first when connected.
  ~SmtpSession() override;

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

  // ---- Usable from any thread without the lock ----

  int32_t continueSending() const { return continueSending_; }
  int32_t lastResponseCode() const { return lastResponseCode_; }
  int32_t bytesSent() const { return bytesSent_; }
  int32_t bytesTotal() const { return bytesTotal_; }

  // ---- REQUIRES: the lock is held, or no other thread uses the session ----

  // The HELO/EHLO name; "auto" asks the system for the local host name.
  const std::string& heloName() const { return heloName_; }
  void SetHeloName(const std::string& name) { heloName_ = name; }

 private:
  // QUIT; a reply other than 221 leaves last error 22.
  bool Quit(bool afterFailure) override;
  // The 220 greeting.
  bool ReadGreeting() override;
  void LogConnectFailure(const ServerAddress& target, const char* localAddress) override;
  // Abort and Cancel: a prepared send stops before its next chunk (a
  // cancelled one drops the connection).
  void StopTransfers() override { continueSending_ = 0; }

  bool ReadResponse(int expectedCode, int alsoAccepted);
  std::string Challenge() const;

  bool Greet(int method, const char* user, const char* password, bool extended);
  bool UpgradeToTls(const std::string& host);
  bool SendEnvelope(const std::string& from, const std::vector<MailAddress>& recipients);
  bool SendContent(const SmtpMessage& message, bool* unproduced);
  bool SendBodyPart(const BodyPart& part, bool isRoot, WireWriter* writer, bool* unproduced);
  bool AbandonData();
  bool SendPreparedContent(const char* data, size_t length, size_t chunkSize);
  bool ReadEndOfMessageReply();
  bool RefusedGreeting();

  std::string heloName_ = "auto";
  std::string lastReply_;  // the text from the deciding line of the last reply
  std::atomic<int32_t> lastResponseCode_{0};
  std::atomic<int32_t> continueSending_{0};
  // Set while the QUIT after a failed login runs: its reply is read but not
  // recorded, so the failing reply stays the last one (code and history).
  bool keepFailingReply_ = false;
  std::atomic<int32_t> bytesSent_{0};
  std::atomic<int32_t> bytesTotal_{0};
};

}  // namespace email

#endif  // EMAIL_SMTP_SMTP_SESSION_H_
