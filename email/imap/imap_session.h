// The email object's client connection to an IMAP mailbox (RFC 3501; the
// IMAP4rev2 forms of RFC 9051 are read where a server sends them), offered
// through the same commands as the POP3 session, so that every POP3 routine
// works on one IMAP mailbox.
//
// The server text selects it:
//   imap://host[:port][/MAILBOX]            plain (port 0: 143)
//   imaps://host[:port][/MAILBOX]           TLS from the first byte (993)
//   imap+starttls://host[:port][/MAILBOX]   STARTTLS after the greeting (143)
// MAILBOX (default INBOX) is percent-decoded from UTF-8 (letters written as
// they are count in the application's code page) and sent in modified
// UTF-7.
//
// The commands each POP3 command becomes:
//   Connect      greeting (* OK or * PREAUTH), CAPABILITY, STARTTLS where
//                asked, LOGIN (AUTHENTICATE PLAIN when the server sets
//                LOGINDISABLED or a name or password is not plain ASCII),
//                SELECT of the mailbox
//   Stat, List,  UID FETCH 1:* (UID RFC822.SIZE) once per connection: the
//   Uidl         count is the mailbox's EXISTS, the total the sum of the
//                sizes, a message's id "UIDVALIDITY.UID"
//   Retrieve     UID FETCH uid (BODY.PEEK[]): reading marks nothing seen
//   RetrieveHeader UID FETCH uid (BODY.PEEK[HEADER])
//   Delete       UID STORE uid +FLAGS.SILENT (\Deleted)
//   Reset        UID STORE of this session's marks -FLAGS.SILENT (\Deleted)
//   Noop         NOOP
//   Disconnect   this session's marks committed, then LOGOUT: UID EXPUNGE of
//                exactly the marked UIDs where the server has UIDPLUS;
//                otherwise EXPUNGE only when no other message of the mailbox
//                carries \Deleted (else the marks stay and a log line says
//                so). ResetAndDisconnect takes the marks back first, as the
//                POP3 disconnect's RSET does.
// Message numbers are those of the listing made at the first Stat, List or
// Uidl of a connection and stay fixed for the connection, as POP3's do: the
// commands name messages by UID, so mail arriving or removed by another
// client meanwhile does not move them.
//
// Bounds for a hostile server, as on the POP3 side: a literal may hold at
// most the message's announced size + 1/4 + 1 MiB (at most 256 MiB); every
// other response, untagged ones included, at most 64 KiB per command (a
// listing 128 bytes more per message), whole within twice the time-out plus
// one second. A tagged reply with another tag, a continuation nobody asked
// for, or a BYE ends the step with a log line and drops the connection.
//
// Plain-text logins are sent without TLS only to a loopback address (else
// last error 10013), as for SMTP's PLAIN and XOAUTH2.
//
// Thread safety: as Pop3Session: every command takes the session lock; the
// abort switch, the progress, the flags and the history may be used from
// any thread at any time.
#ifndef EMAIL_IMAP_IMAP_SESSION_H_
#define EMAIL_IMAP_IMAP_SESSION_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "email/imap/imap_parse.h"
#include "email/net/connection.h"
#include "email/net/reply_buffer.h"

namespace email {

class MailContent;

// What a server text for IMAP says; `refusal` is empty when it may be
// connected to.
struct ImapTarget {
  ServerAddress address;
  std::string mailbox;  // UTF-8, as decoded from the text
  std::string refusal;
};

// True when `server` begins with one of the IMAP schemes (any letter case).
bool IsImapServerText(const std::string& server);
// Splits an IMAP server text. REQUIRES: IsImapServerText(server).
ImapTarget ParseImapTarget(const std::string& server, int port);

class ImapSession : public Connection {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 2000;

  ImapSession();
  // Commits this session's marks and logs out when connected.
  ~ImapSession() override;

  // Back to the state after construction. REQUIRES: not connected.
  void ResetState();

  // ---- Commands (each holds the session lock) ----

  bool Connect(const std::string& server, const std::string& user, const std::string& password,
               int port);
  bool ResetAndDisconnect();
  bool Stat(int32_t* count, int32_t* totalSize);
  bool List();
  bool Uidl();
  bool MessageSize(int32_t n, int32_t* size);
  bool MessageId(int32_t n, std::string* id);
  bool Delete(int32_t n);
  bool Reset();
  bool Noop();
  bool Retrieve(int32_t n, MailContent* content);
  bool RetrieveHeader(int32_t n, MailContent* content);

  // ---- Any thread ----

  void Abort() { abortReceiving_ = 1; }
  int32_t bytesReceived() const { return bytesReceived_; }
  int32_t bytesExpected() const { return bytesExpected_; }

  // ---- REQUIRES: the lock is held, or no other thread uses the session ----

  int32_t messageCount() const { return messageCount_; }
  const std::vector<std::string>& capabilities() const { return capabilities_; }

 private:
  // One command's responses: the tagged status and the untagged ones.
  struct Reply {
    ImapResponse status;
    std::string held;                        // every byte of the responses
    std::vector<std::string_view> untagged;  // whole frames in `held`, in order
  };
  struct Bounds {
    size_t maxBytes;
    uint32_t deadlineMs;  // 0: none
    uint64_t maxLiteral;
    bool body;            // the history keeps only the first line
    int32_t expected;     // > 0: progress against this size
  };

  bool Quit(bool afterFailure) override;
  bool ReadGreeting() override;
  void LogConnectFailure(const ServerAddress& target, const char* localAddress) override;
  void ForgetConnection() override;
  void StopTransfers() override { abortReceiving_ = 1; }

  Bounds StatusBounds() const;
  std::string NextTag();
  // Sends "<tag> <command>" and reads the responses up to the tagged one
  // (or, with `untilContinuation`, up to a "+" line). False on any failure
  // of the exchange (logged; the connection is dropped unless the server
  // answered NO or BAD, which leaves *reply->status holding the answer).
  bool Exchange(const std::string& command, const Bounds& bounds, Reply* reply,
                bool untilContinuation = false);
  // Reads responses until one with `tag` (or a continuation).
  bool ReadUntilTagged(const std::string& tag, const Bounds& bounds, Reply* reply,
                       bool untilContinuation);
  // A command answered OK; NO and BAD write `what` to the log and push the
  // answer to the history.
  bool Simple(const std::string& command, const char* what, Reply* reply = nullptr);
  bool Capabilities();
  bool Login(const std::string& user, const std::string& password);
  bool Select(const std::string& mailbox);
  bool ReadListing();
  bool FetchInto(int32_t n, MailContent* content, bool wholeMessage);
  bool StoreDeleted(const std::vector<int64_t>& uids, bool add);
  void CommitMarks();
  bool ReportProgress(int32_t held, int32_t expected);

  uint32_t tagCounter_ = 0;
  bool quiet_ = false;  // the goodbye after a failed step: answers not recorded
  std::vector<std::string> capabilities_;
  bool preauthenticated_ = false;
  int64_t uidValidity_ = 0;
  int32_t exists_ = 0;
  int32_t messageCount_ = 0;
  bool listed_ = false;
  std::vector<int64_t> uids_;
  std::vector<int32_t> sizes_;
  std::vector<int64_t> marked_;  // UIDs this session marked \Deleted
  std::atomic<int32_t> bytesReceived_{0};
  std::atomic<int32_t> bytesExpected_{0};
  std::atomic<int32_t> abortReceiving_{0};
};

}  // namespace email

#endif  // EMAIL_IMAP_IMAP_SESSION_H_
