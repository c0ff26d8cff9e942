// A thin wrapper round one blocking TCP client socket (IPv4 or IPv6), shared
// by the SMTP and POP3 sessions. Every send, receive and readiness wait of a
// session goes through it, so TLS slots in here, under the sessions: once
// a TLS channel (platform/tls.h) is installed, Send and Receive go through
// it, and WaitReadable has it send what it held back, then reports data it
// already holds before it asks the socket. Plain and TLS sends alike stop
// when Interrupt is called. Failures leave the thread's last error as the
// failing call (or this class) set it.
//
// Thread safety: each session serialises its use; only Interrupt may be
// called from another thread meanwhile.
#ifndef EMAIL_NET_CLIENT_SOCKET_H_
#define EMAIL_NET_CLIENT_SOCKET_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/tls.h"

namespace email {

// Where the reply reader takes its bytes from: a connection, or a buffer in
// tests and fuzz targets.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Waits up to `waitMs` for data (or a close), returning at once when it
  // arrives. False when the query failed.
  virtual bool WaitReadable(uint32_t waitMs, bool* ready) = 0;
  // Bytes received; 0 when the peer closed or there is no connection; -1 on
  // error.
  virtual int Receive(void* buffer, int size) = 0;
  // How long a reply may still take, whatever the reader's own time-out
  // (a connect's time-out, which includes the greeting); 0xFFFFFFFF: no bound.
  virtual uint32_t TimeLeftMs() const { return 0xFFFFFFFFu; }
};

class ClientSocket : public ByteSource {
 public:
  ClientSocket() = default;
  ~ClientSocket() override { Close(); }
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  // A new stream socket; an earlier handle is not closed here. The
  // connection itself may stand on another socket, of the family of the
  // address that answered, which then replaces this one.
  bool Create();
  // The SMTP form: fails at once on an absent or empty host; a non-empty
  // local address (a name, an IPv4 or an IPv6 address) is resolved and each
  // attempt is bound (port 0) to its address of the attempt's family.
  //
  // `host` and `localAddress` are names, IPv4 addresses in dotted decimal
  // or IPv6 addresses (bare or in brackets); anything else fails at once
  // (10022). Every address of a name
  // is tried, the families alternating in the system's order of preference,
  // each attempt 250 ms after the one before or as soon as that one failed;
  // the first to connect wins and the others are closed. With `timeoutMs`
  // the whole connect, from the name look-up to the first Send (so the TLS
  // handshake of StartTls and the wait for the greeting too), ends within
  // the time-out of that moment (0: no bound): a look-up or connect still
  // under way then fails with 10060, readiness waits end by then, and the
  // reply reader times out (TimeLeftMs).
  // Interrupt ends a connect under way within 250 ms (10004). On failure
  // connectFailure() says why, naming each address tried.
  bool Connect(const char* host, uint16_t port, const char* localAddress,
               const std::atomic<uint32_t>* timeoutMs = nullptr);
  // The POP3 form: no bind.
  bool Connect(const char* host, uint16_t port, const std::atomic<uint32_t>& timeoutMs) {
    return isOpen() && ConnectTo(host, port, nullptr, &timeoutMs);
  }
  bool Connect(const char* host, uint16_t port) {
    return isOpen() && ConnectTo(host, port, nullptr, nullptr);
  }
  // Why the last Connect failed, one line: "127.0.0.1:25: Connection refused".
  const std::string& connectFailure() const { return connectFailure_; }

  // Replaces the system's name look-up (for tests: slow or stubbed names);
  // nullptr restores it. Not while a connect is under way.
  using NameLookup = uint32_t (*)(const char* host, uint16_t port,
                                  std::vector<platform::SocketAddress>* addresses,
                                  std::string* reason);
  static void SetNameLookup(NameLookup lookup);
  bool Send(const void* data, int length);
  int Receive(void* buffer, int size) override;
  // Zero-time-out readiness poll. False when the query failed.
  bool IsReadable(bool* ready) { return WaitReadable(0, ready); }
  bool WaitReadable(uint32_t waitMs, bool* ready) override;
  // The connect's time left until the first Send (see Connect).
  uint32_t TimeLeftMs() const override { return ConnectTimeLeft(); }
  // Shuts TLS down (close_notify, no wait) and drops it, then closes the
  // socket. -1 when there was no socket, else the close call's result.
  int Close();
  // May be called from any thread: shuts the open socket down in both
  // directions without closing it, so that a send, receive or wait in
  // progress on it ends at once (a send fails, a receive sees the end of
  // the stream); a plain send that waits for room fails within 250 ms
  // (10058) wherever the shutdown alone does not end it. The owner then
  // closes the socket as after any failure. Nothing when no socket is open.
  void Interrupt();
  // May be called from any thread: as Interrupt, but only while a connect
  // is under way (from Connect until the first Send, so during the name
  // look-up, TCP, a TLS handshake of StartTls and the greeting); nothing
  // otherwise.
  void StopConnect();

  // Installs `channel` over this connected socket (StartTls does so after
  // its handshake): from now on sends, receives (each waiting at most the
  // `readWaitMs` of its moment for the rest of a record) and readiness
  // waits go through it, and its sends stop on Interrupt.
  // REQUIRES: open, no channel yet; `readWaitMs` outlives the connection.
  void InstallTls(std::unique_ptr<platform::TlsChannel> channel,
                  const std::atomic<uint32_t>& readWaitMs);

  // The TLS handshake on the connected socket for `serverName` (the host
  // text connected to), certificate checks included, all within the
  // current `timeoutMs`; then installs TLS over the socket (later receives wait
  // for the rest of a record at most the `timeoutMs` of that moment, so a
  // time-out changed later holds there too). On failure the socket stays open
  // for the caller to close, the last error is platform::TlsFailureCode's
  // and *reason holds one line ("certificate expired: ...").
  // REQUIRES: connected, no TLS yet, nothing of the peer's TLS bytes read;
  // `timeoutMs` outlives the connection.
  bool StartTls(const char* serverName, const std::atomic<uint32_t>& timeoutMs,
                std::string* reason);
  bool isTls() const { return tls_ != nullptr; }
  // True when the connected peer is on a loopback address (127.0.0.0/8 or ::1).
  bool PeerIsLoopback() const;
  // The connected peer's address ("[::1]:25"); empty without a connection.
  std::string PeerText() const;

  bool isOpen() const { return handle_ != platform::kInvalidSocket; }
  platform::SocketHandle handle() const { return handle_; }

 private:
  bool ConnectTo(const char* host, uint16_t port, const char* localAddress,
                 const std::atomic<uint32_t>* timeoutMs);
  // Every address of `text` into *addresses, within the connect's time
  // left; false with the last error and connectFailure_ set.
  bool Resolve(const char* text, uint16_t port, std::vector<platform::SocketAddress>* addresses);
  // The attempts on `peers` (see Connect); the winner replaces handle_.
  bool Race(const std::vector<platform::SocketAddress>& peers,
            const std::vector<platform::SocketAddress>& locals);
  // Milliseconds the connect has left (0xFFFFFFFF without a time-out).
  uint32_t ConnectTimeLeft() const;
  bool Fail(uint32_t code, const std::string& why);
  // Makes `s`, connected to `peer`, the socket (closing Create's).
  void Adopt(platform::SocketHandle s, const platform::SocketAddress& peer);

  platform::SocketHandle handle_ = platform::kInvalidSocket;
  // Held while handle_ changes and while Interrupt uses it, so that another
  // thread never shuts down a handle that is being closed or reused.
  std::mutex handleLock_;
  std::atomic<bool> interrupted_{false};
  platform::SocketAddress peer_;  // set by a successful connect
  // From Connect until the first Send or Close (for StopConnect).
  std::atomic<bool> connecting_{false};
  // The connect's time-out: from connectStart_, until the first Send.
  bool connectBounded_ = false;
  uint32_t connectStart_ = 0;
  uint32_t connectBudgetMs_ = 0;
  std::string connectFailure_;
  std::unique_ptr<platform::TlsChannel> tls_;
  const std::atomic<uint32_t>* tlsReadWaitMs_ = nullptr;  // InstallTls's, with tls_
};

}  // namespace email

#endif  // EMAIL_NET_CLIENT_SOCKET_H_
