// One client connection to a mail server, under a protocol session.
//
// Connection owns what every protocol session has in common: the socket,
// the session lock, the reply history, the reply time-out, the connected /
// ready / cancelled state, and the lifecycle built on them: the start-up of
// a connect (socket, TCP connect, implicit TLS, greeting), TLS on demand,
// sends that drop the connection when they fail, the goodbye, the drop
// without a word, the cut-off for the object's destruction (Cancel) and
// the goodbye the destructor says. A session (SmtpSession, Pop3Session)
// derives from it and adds only its dialogue: the commands, the replies'
// rules and the hooks below (Quit, ReadGreeting, LogConnectFailure and,
// when it keeps per-connection state, ForgetConnection and StopTransfers).
//
// A session for a further protocol sits on it the same way:
//   class ImapSession : public Connection {
//    public:
//     ImapSession() : Connection(kImapTexts, kDefaultTimeoutMs, kDefaultHistorySlots) {}
//     ~ImapSession() override { SayGoodbye(); }
//     bool Connect(...) {
//       std::lock_guard<std::recursive_mutex> hold(lock());
//       if (!Open(server, ParseServerAddress(server, ...), nullptr)) return false;
//       ... login dialogue; on failure DisconnectAfterFailure() ...
//       MarkReady();
//       return true;
//     }
//    private:
//     bool Quit(bool afterFailure) override;  // LOGOUT and its reply
//     bool ReadGreeting() override;  // "* OK"
//     void LogConnectFailure(const ServerAddress&, const char*) override;
//   };
// and reads its replies with ReadReply and a ReplyRule of its own.
//
// The state: not connected (connected() 0, no socket); connected, not ready
// (from the TCP connect until the session's login ends, inside Connect);
// ready (connected() and ready() 1). Every failed read, every failed send
// and a failed TLS step drop the connection: the socket is closed without
// a goodbye and both flags are cleared, keeping the thread's last-error
// code, because nothing more may be said on a conversation in an unknown
// state. Nothing here throws; failures write their one text to the
// DebugLog and answer false.
//
// Thread safety: the members marked "any thread" may be called from any
// thread at any time without waiting for the session lock (the flags, the
// time-out and the cancel switch are atomic; the history holds its own
// lock). Everything else runs under the session lock: the public members
// below take it themselves (it is recursive), the protected ones REQUIRE
// that the caller holds it.
#ifndef EMAIL_NET_CONNECTION_H_
#define EMAIL_NET_CONNECTION_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "email/net/client_socket.h"
#include "email/net/reply_buffer.h"
#include "email/net/reply_reader.h"
#include "email/net/response_history.h"
#include "email/net/server_address.h"

namespace email {

// The texts a protocol's connection writes to the DebugLog.
struct ConnectionTexts {
  // When the server text is refused before connecting; printf form with %s
  // the server text, %s the refusal and %d the last error.
  const char* refusedServer;
  // When no socket can be made; printf form with one %d, the last error.
  const char* createFailure;
  // When the greeting cannot be read or is not the expected one.
  const char* greetingFailure;
  // When a TLS handshake fails; printf form with %s the host, %s the
  // reason and %d the last error.
  const char* tlsFailure;
  // When Disconnect finds no connection.
  const char* alreadyDisconnected;
  // Names the port hints after a greeting time-out or a failed handshake.
  MailProtocol protocol;
};

class Connection {
 public:
  // The history slots of a new session.
  static constexpr int kDefaultHistorySlots = 10;

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Closes the socket (a session's destructor has said goodbye first).
  virtual ~Connection();

  // ---- Under the session lock (taken here) ----

  // Says goodbye (the session's Quit) when connected, then closes the
  // socket in every case and clears the flags; the thread's last error is
  // what the goodbye left. True when the server answered the goodbye as
  // success. Not connected: writes the alreadyDisconnected text, false.
  bool Disconnect();
  // Closes the socket without a goodbye and clears the connected and ready
  // flags and the session's per-connection state.
  void Drop();

  // ---- Any thread ----

  // After an unexpected failure left the conversation in an unknown state:
  // Drop, unless another thread holds the session lock (its own failure
  // handling then closes the connection).
  void Abandon();
  // The abort routines: the session's transfers stop (StopTransfers), and a
  // connect under way (look-up, TCP, TLS handshake, greeting) ends within
  // one wait step.
  void Abort() {
    StopTransfers();
    socket_.StopConnect();
  }
  // For the object's destruction: every read from now on ends at its next
  // pass (within kWaitStepMs) and drops the connection, the session's
  // transfers stop (StopTransfers); when another thread holds the session
  // lock, the socket is shut down as well, so that a read, a plain or TLS
  // send blocked on a server that stopped reading, or a greeting wait ends
  // at once. An idle connection still standing when the session is
  // destroyed waits at most kGoodbyeTimeoutMs for the reply to its goodbye
  // (email/net/reply_limits.h).
  void Cancel();
  void SetTimeoutMs(uint32_t ms) { timeoutMs_ = ms; }
  uint32_t timeoutMs() const { return timeoutMs_; }
  // 1 from the TCP connect until the connection is dropped or disconnected.
  int32_t connected() const { return connected_; }
  // Copy of connected(), taken when a session's Connect succeeds (MarkReady)
  // and at the end of Disconnect or Drop; the email object tests this one.
  int32_t ready() const { return ready_; }
  bool cancelled() const { return cancelled_ != 0; }
  // The reply history (it holds its own lock).
  ResponseHistory& history() { return history_; }
  const ResponseHistory& history() const { return history_; }

  // ---- REQUIRES: the lock is held, or no other thread uses the session ----

  ClientSocket& socket() { return socket_; }

 protected:
  // `texts` must outlive the connection (a protocol's static table).
  Connection(const ConnectionTexts& texts, uint32_t timeoutMs, int historySlots);

  // ---- The protocol's hooks (called under the lock) ----

  // The goodbye exchange on a standing connection (QUIT, LOGOUT, ...): sends
  // the command and reads its reply, writing the protocol's failure texts.
  // True when the server answered it as success. `afterFailure`: the
  // goodbye ends a failed step (DisconnectAfterFailure), whose reply stays
  // the last one recorded: the goodbye's reply is read, not recorded.
  virtual bool Quit(bool afterFailure) = 0;
  // Reads the server's greeting; true when it is the expected one.
  virtual bool ReadGreeting() = 0;
  // Writes the failure of the TCP connect to `target` (from `localAddress`
  // when not null) to the DebugLog; the last error is the connect's and
  // socket().connectFailure() says why.
  virtual void LogConnectFailure(const ServerAddress& target, const char* localAddress) = 0;
  // Clears what the session keeps per connection (tables read once per
  // connection); called whenever the connection ends.
  virtual void ForgetConnection() {}
  // Stops the session's transfers at their next check (its abort switch).
  // Called by Abort and Cancel from any thread.
  virtual void StopTransfers() {}

  // ---- REQUIRES: the lock is held ----

  // The start-up of a connect to `target`, parsed from `serverText`: a
  // target with a refusal fails at once (refusedServer text, 10022, a
  // standing connection stays); otherwise closes whatever stood (without a
  // goodbye), makes a socket and connects it within the time-out (with
  // `localAddress` not null: the form that refuses an empty host and binds
  // a non-empty local address; null: the form without either), then sets
  // connected(), runs TLS first for an implicit-TLS target and reads the
  // greeting. True when the greeting was read; the session's login
  // follows. On failure the step's text has been written and the socket is
  // closed: without a word after a failed TLS step or any greeting failure
  // on a TLS target, else through DisconnectAfterFailure.
  bool Open(const char* serverText, const ServerAddress& target, const char* localAddress);
  // Sends all of `text`; a failed send drops the connection.
  bool SendText(const std::string& text);
  // The TLS handshake for `host` within the time-out; a failure writes the
  // tlsFailure text and drops the connection.
  bool StartTlsOrDrop(const std::string& host);
  // After a failed step of a dialogue: Disconnect (Quit with afterFailure),
  // unless a failed read or write has already dropped the connection; a
  // goodbye answered as success leaves the failure's last error, a failed
  // one its own.
  void DisconnectAfterFailure();
  // Drop, keeping the thread's last error.
  void DropConnection();
  // Collects one reply with `rule` and `settings` (the connection's
  // time-out is put in; a cancel ends the read as an abort does) into
  // *reply; what a cut-short reply leaves goes to the history unless
  // `record` is false. Any outcome but a complete reply drops the
  // connection: what the server sends next could belong to this reply.
  ReadOutcome ReadReply(const ReplyRule& rule, ReadSettings settings, ReplyBuffer* reply,
                        bool record = true);
  // ready() = connected(), at the end of a successful Connect.
  void MarkReady() { ready_ = connected_.load(); }
  // Back to no connection with `timeoutMs` and `historySlots` empty history
  // slots. REQUIRES: not connected.
  void ResetConnection(uint32_t timeoutMs, int historySlots);
  std::recursive_mutex& lock() { return lock_; }

  // ---- REQUIRES: called first in the destructor of the most derived
  // session (the hooks still exist there) ----

  // The destructor's goodbye: Disconnect when connected; after a Cancel the
  // goodbye of an idle standing connection waits at most kGoodbyeTimeoutMs.
  // Nothing leaves it: a goodbye that throws still closes the socket.
  void SayGoodbye() noexcept;

 private:
  bool Disconnect(bool afterFailure);

  const ConnectionTexts& texts_;
  ClientSocket socket_;
  std::recursive_mutex lock_;
  ResponseHistory history_;
  std::atomic<uint32_t> timeoutMs_;
  std::atomic<int32_t> connected_{0};
  std::atomic<int32_t> ready_{0};
  std::atomic<int32_t> cancelled_{0};
};

}  // namespace email

#endif  // EMAIL_NET_CONNECTION_H_
