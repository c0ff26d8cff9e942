// The email object's SMTP client connection: connects and greets a mail
// server (HELO, or EHLO followed by AUTH CRAM-MD5, AUTH LOGIN or the plain
// AUTH LOGIN PLAIN dialogue), sends composed or pre-rendered messages and
// says goodbye with QUIT.
//
// Every server reply is read by ReadResponse, which waits for readability
// in steps of at most 250 ms, fails after `timeoutMs` without new data,
// reads a multi-line reply whole (RFC 5321: complete at its final line) and
// records the reply in the response history. Every failure writes one text
// to the DebugLog and answers false; the reason is left in the thread's
// last-error code (22 unexpected reply, 10060 time-out, 10043 no reply line
// with the expected code). Passwords are never written to the log.
//
// The DATA content goes out with dot transparency applied on the wire
// (every line beginning with '.' gets one more '.'), followed by ".\r\n"
// when it already ends in CR LF and by "\r\n.\r\n" otherwise, so the
// server stores exactly the rendered message; the foreground and the
// prepared send put the same bytes on the wire.
//
// Thread safety: Connect, Disconnect, SendMessage and SendPreparedMessage may
// be called from any thread; they serialise on the session's recursive lock.
// The flags and counters are atomics that any thread may read (and the abort
// action may clear `continueSending`) at any time. The history is guarded by
// its own small lock: other threads use ResponseAt/ResizeHistory/HistorySize.
#ifndef EMAIL_SMTP_SMTP_SESSION_H_
#define EMAIL_SMTP_SMTP_SESSION_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "email/net/client_socket.h"
#include "email/smtp/mail_address.h"
#include "email/net/response_history.h"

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
};

class SmtpSession {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 60000;
  static constexpr uint32_t kPollStepMs = 250;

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
  // server's final 250. A failure leaves the connection as it stands.
  bool SendMessage(const SmtpMessage& message);
  // Sends `length` bytes of a rendered message (from SmtpMessage::SaveToMemory)
  // to `recipients`, with the envelope sender of `message`, in chunks of
  // `chunkSize` wire bytes; progress and the abort switch are checked before
  // each chunk (ReportProgress).
  bool SendPreparedMessage(const char* data, size_t length,
                           const std::vector<MailAddress>& recipients, const SmtpMessage& message,
                           size_t chunkSize);

  // Reads one reply; true when one of its lines carries `expectedCode`.
  // REQUIRES: called under the session's lock (from the operations above,
  // or by a test holding the connection alone).
  bool ReadResponse(int expectedCode);
  // Stores the progress and answers the current `continueSending`.
  int32_t ReportProgress(int32_t sent, int32_t total);

  // The login exchanges (run by Connect after EHLO).
  bool AuthLogin(const char* user, const char* password);
  bool AuthLoginPlain(const char* user, const char* password);
  bool AuthCramMd5(const char* user, const char* password);

  // The reply history, safe from any thread.
  std::string ResponseAt(int index) const;
  void ResizeHistory(int slots);
  int HistorySize() const;

  // Fields, in the order of the session record.
  ClientSocket socket;
  std::atomic<int32_t> connected{0};
  std::atomic<int32_t> ready{0};
  ResponseHistory responseHistory;  // use the accessors above from other threads
  std::string heloName = "auto";    // changed only under the lock
  std::atomic<uint32_t> timeoutMs{kDefaultTimeoutMs};
  std::atomic<int32_t> lastResponseCode{0};
  std::recursive_mutex lock;
  std::atomic<int32_t> continueSending{0};
  std::atomic<int32_t> bytesSent{0};
  std::atomic<int32_t> bytesTotal{0};

 private:
  enum class Collected { kComplete, kFailed, kTimedOut };

  bool ReadResponse(int expectedCode, int alsoAccepted);
  Collected CollectReply(std::string* reply);
  bool ExamineReply(const std::string& reply, int expectedCode, int alsoAccepted);
  void PushResponse(const std::string& text);
  std::string Challenge() const;

  bool SendText(const std::string& text);
  bool Greet(int method, const char* user, const char* password);
  void DisconnectAfterFailure();
  bool SendEnvelope(const std::string& from, const std::vector<MailAddress>& recipients);
  bool SendBodyPart(const BodyPart& part, bool isRoot, WireWriter* writer);
  bool SendPreparedContent(const char* data, size_t length, size_t chunkSize);
  bool ReadEndOfMessageReply();

  mutable std::mutex historyLock_;
};

}  // namespace email

#endif  // EMAIL_SMTP_SMTP_SESSION_H_
