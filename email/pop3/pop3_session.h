// The email object's client connection to a POP3 mailbox (RFC 1939).
//
// Logs in with USER and PASS, counts and sizes the messages (STAT, LIST),
// lists their unique identifiers (UIDL), fetches whole messages (RETR) or
// their headers (TOP n 0) into a MailContent, marks messages for deletion
// (DELE), undoes the marks (RSET), keeps the connection alive (NOOP) and
// logs out (QUIT).
//
// Every failure gives a false result, writes at most one text to the
// DebugLog and leaves the reason in the calling thread's last error code:
// 10060 for a reply time-out, 10043 for a reply that does not begin with
// "+OK". Replies that do not begin with "+OK", and texts cut off by a
// time-out or a broken connection, are kept in the response history, newest
// first. Nothing is thrown. Passwords never reach the log.
//
// The sizes and identifier tables are read on first use in a connection and
// kept until Disconnect(). A server that drops the connection is not noticed
// until a command fails.
//
// The connection itself (socket, lock, history, time-out, flags, Disconnect,
// Drop, Abandon, Cancel) is the Connection this session derives from
// (email/net/connection.h); the goodbye is QUIT, answered "+OK", and the
// per-connection tables' flags are cleared whenever the connection ends.
//
// Thread safety: every operation may be called from any thread. The
// commands (Connect to RetrieveHeader below) hold one recursive lock for
// their whole conversation with the server, so a command from one thread
// waits while another thread's retrieval runs. The abort switch, the
// time-out, the progress counters, the connection flags and the history may
// be used from any thread at any time without waiting for that lock.
#ifndef EMAIL_POP3_POP3_SESSION_H_
#define EMAIL_POP3_POP3_SESSION_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "email/net/connection.h"
#include "email/net/reply_buffer.h"
#include "email/net/reply_reader.h"

namespace email {

class MailContent;

class Pop3Session : public Connection {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 2000;

  Pop3Session();
  // Sends QUIT first when connected.
  ~Pop3Session() override;

  // Back to the state after construction: count, table flags, sizes table,
  // progress and connection flags cleared, time-out 2000 ms, an empty
  // history of 10 slots. REQUIRES: not connected.
  void ResetState();

  // ---- Commands (each holds the session lock) ----

  // Connects to server:port and logs in with USER and PASS. A user name or
  // password holding CR, LF or NUL is refused before anything is sent. A
  // connection still standing is closed first without a QUIT (the email
  // object says QUIT before it reconnects). A failed login sends QUIT and
  // closes. True when logged in.
  // `server` may carry a TLS scheme (server_address.h): "pop3s://" starts
  // TLS before the greeting, "pop3+stls://" sends STLS after it (RFC 2595).
  // The handshake is bounded by the time-out. Any TLS failure or a refused
  // STLS closes the socket without another command: no QUIT, no USER.
  bool Connect(const std::string& server, const std::string& user, const std::string& password,
               int port);
  // RSET, then Disconnect(), as one step under the session's lock: a
  // command of another thread (a DELE on a worker) runs before the RSET,
  // which withdraws it, or after the QUIT, which it finds disconnected;
  // never between the two, where QUIT would commit it.
  bool ResetAndDisconnect();
  // Message count and total size in octets. Every STAT updates
  // messageCount(), also when only the count could be read.
  bool Stat(int32_t* count, int32_t* totalSize);
  // Reads the sizes table (LIST), running STAT first once per connection.
  bool List();
  // Reads the identifier table (UIDL), running STAT first once per
  // connection.
  bool Uidl();
  // The size of message n (1-based) from the sizes table, read on first use.
  bool MessageSize(int32_t n, int32_t* size);
  // The identifier of message n from the identifier table, read on first
  // use. On false *id is left as it was.
  bool MessageId(int32_t n, std::string* id);
  // DELE n; the sizes table is read first when not yet read. The number is
  // not checked against the tables.
  bool Delete(int32_t n);
  bool Reset();  // RSET
  bool Noop();   // NOOP
  // RETR n into *content, with progress and abort; the size must be in the
  // sizes table (else no RETR is sent). On success the content holds the
  // message with its byte-stuffing undone and has been scanned; on failure
  // it keeps its former text.
  bool Retrieve(int32_t n, MailContent* content);
  // TOP n 0 into *content: the header lines, each with its CR LF.
  bool RetrieveHeader(int32_t n, MailContent* content);

  // ---- Reply readers (REQUIRES: the lock is held) ----

  // How much one reply may hold and how long it may take in all
  // (email/net/reply_limits.h); a body's history entry is only its first
  // line.
  struct Bounds {
    size_t maxBytes;
    uint32_t deadlineMs;  // 0: none
    bool body;
  };
  Bounds StatusBounds() const;
  Bounds ListingBounds(int32_t count) const;
  static Bounds BodyBounds(int32_t announcedSize);

  // Collects one reply into *reply until the bytes held end exactly with
  // `terminator`, then cuts the terminator; a multi-line reply ("\r\n.\r\n")
  // whose one line begins "-ERR" is complete when that line ends (its CR LF
  // is cut), so a refused RETR or TOP fails at once. Fails after timeoutMs()
  // of silence or past the deadline (10060), beyond the byte cap (10040), on
  // a poll failure or a broken connection (10054 when the server closed);
  // each of these drops the connection. True when the complete reply begins
  // with "+OK" in any letter case (else 10043).
  bool ReadResponse(ReplyBuffer* reply, const char* terminator, const Bounds& bounds);
  // As ReadResponse, but clears the abort switch and the progress first and
  // reports progress against `expectedSize` at the top of every pass; an
  // abort ends the read at once (false) and drops the connection. A complete
  // reply leaves the whole of it (bytes held, terminator included) as the
  // progress. True when the reply was read to its end, whatever its first
  // characters.
  bool ReadMessageResponse(ReplyBuffer* reply, const char* terminator, int32_t expectedSize);
  // ReadResponse of one status line (1000 bytes, "\r\n", growth 4096).
  bool ReadStatusLine();
  // Publishes the progress; false when an abort was asked for.
  bool ReportProgress(int32_t bytesHeld, int32_t expectedSize);

  // ---- Usable from any thread without the lock ----

  int32_t abortReceiving() const { return abortReceiving_; }
  int32_t bytesReceived() const { return bytesReceived_; }
  int32_t bytesExpected() const { return bytesExpected_; }

  // ---- Per-connection tables (REQUIRES: the lock is held, or no other
  // thread uses the session) ----

  int32_t messageCount() const { return messageCount_; }
  bool sizesListed() const { return sizesListed_; }
  bool statDone() const { return statDone_; }
  bool idsListed() const { return idsListed_; }
  const std::vector<int32_t>& messageSizes() const { return messageSizes_; }
  const std::vector<std::string>& messageIds() const { return messageIds_; }

 private:
  // QUIT and its status line.
  bool Quit(bool afterFailure) override;
  // The "+OK" greeting.
  bool ReadGreeting() override { return ReadStatusLine(); }
  void LogConnectFailure(const ServerAddress& target, const char* localAddress) override;
  // Clears the three table flags.
  void ForgetConnection() override;
  // Abort and Cancel: a retrieval in progress ends at its next pass.
  void StopTransfers() override { abortReceiving_ = 1; }

  ReadOutcome Collect(ReplyBuffer* reply, const char* terminator, const Bounds& bounds,
                      bool reportProgress, int32_t expectedSize);
  bool SendLogin(const char* command, const std::string& value, const char* sendFailure,
                 const char* readFailure);
  // `command` and its status line; a failed send writes `sendFailure`.
  // REQUIRES: connected is tested by the caller.
  bool SimpleCommand(const char* command, const char* sendFailure);
  // Writes `text`, with the server's reply when it refused the command.
  void LogReadFailure(const char* text);
  bool CountForListing(int32_t* count);
  bool RetrieveInto(int32_t n, MailContent* content, bool wholeMessage);

  int32_t messageCount_ = 0;
  bool sizesListed_ = false;
  bool statDone_ = false;
  bool idsListed_ = false;
  std::vector<int32_t> messageSizes_;
  std::vector<std::string> messageIds_;
  std::atomic<int32_t> bytesReceived_{0};
  std::atomic<int32_t> bytesExpected_{0};
  std::atomic<int32_t> abortReceiving_{0};
};

}  // namespace email

#endif  // EMAIL_POP3_POP3_SESSION_H_
