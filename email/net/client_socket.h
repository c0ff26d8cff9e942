// A thin wrapper round one blocking IPv4 TCP client socket, shared by the
// SMTP and POP3 sessions. Every send, receive and readiness wait of a
// session goes through it, so a layer that transforms the bytes (TLS) slots
// in here, under the sessions: with a StreamLayer installed, Send and
// Receive go through the layer, and WaitReadable has the layer send what it
// held back, then reports data the layer already holds before it asks the
// socket. Failures leave the thread's last
// error as the failing call (or this class) set it.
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

#include "platform/platform.h"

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
};

// A layer between a connected socket and its users, such as TLS. Its calls
// follow the socket's conventions (Send: bytes sent or -1; Receive: bytes, 0
// on close, -1 on error, the reason in the thread's last-error code).
class StreamLayer {
 public:
  virtual ~StreamLayer() = default;
  virtual int Send(platform::SocketHandle socket, const void* data, int length) = 0;
  virtual int Receive(platform::SocketHandle socket, void* buffer, int size) = 0;
  // True when Receive can hand over bytes without reading the socket.
  virtual bool HasBuffered() const = 0;
  // Sends what Send may have held back (false on failure); called before
  // every wait for the peer.
  virtual bool SendHeld(platform::SocketHandle /*socket*/) { return true; }
  // Called once before the socket is closed; must not block for long.
  virtual void Shutdown(platform::SocketHandle socket) = 0;
};

class ClientSocket : public ByteSource {
 public:
  ClientSocket() = default;
  ~ClientSocket() override { Close(); }
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  // A new stream socket; an earlier handle is not closed here.
  bool Create();
  // The SMTP form: fails at once on an absent or empty host; a non-empty
  // local address is resolved and bound (port 0) before connecting.
  bool Connect(const char* host, uint16_t port, const char* localAddress);
  // The POP3 form: no check of the host text; no bind.
  bool Connect(const char* host, uint16_t port);
  bool Send(const void* data, int length);
  int Receive(void* buffer, int size) override;
  // Zero-time-out readiness poll. False when the query failed.
  bool IsReadable(bool* ready) { return WaitReadable(0, ready); }
  bool WaitReadable(uint32_t waitMs, bool* ready) override;
  // Shuts the layer down and drops it, then closes the socket. -1 when
  // there was no socket, else the close call's result.
  int Close();
  // May be called from any thread: shuts the open socket down in both
  // directions without closing it, so that a send, receive or wait in
  // progress on it ends at once (a send fails, a receive sees the end of
  // the stream); a plain send that waits for room fails within 250 ms
  // (10058) wherever the shutdown alone does not end it. The owner then
  // closes the socket as after any failure. Nothing when no socket is open.
  void Interrupt();

  // Installs `layer` under this connected socket (replacing an earlier one).
  void SetLayer(std::unique_ptr<StreamLayer> layer) { layer_ = std::move(layer); }
  bool hasLayer() const { return layer_ != nullptr; }

  // The TLS handshake on the connected socket for `serverName` (the host
  // text connected to), certificate checks included, all within the
  // current `timeoutMs`; then installs TLS as the layer (later receives wait
  // for the rest of a record at most the `timeoutMs` of that moment, so a
  // time-out changed later holds there too). On failure the socket stays open
  // for the caller to close, the last error is platform::TlsFailureCode's
  // and *reason holds one line ("certificate expired: ...").
  // REQUIRES: connected, no layer yet, nothing of the peer's TLS bytes read;
  // `timeoutMs` outlives the connection.
  bool StartTls(const char* serverName, const std::atomic<uint32_t>& timeoutMs,
                std::string* reason);
  bool isTls() const { return isTls_ && hasLayer(); }
  // True when the connected peer is on a loopback address (127.0.0.0/8).
  bool PeerIsLoopback() const;

  bool isOpen() const { return handle_ != platform::kInvalidSocket; }
  platform::SocketHandle handle() const { return handle_; }

 private:
  bool ConnectResolved(const char* host, uint16_t port);

  platform::SocketHandle handle_ = platform::kInvalidSocket;
  // Held while handle_ changes and while Interrupt uses it, so that another
  // thread never shuts down a handle that is being closed or reused.
  std::mutex handleLock_;
  std::atomic<bool> interrupted_{false};
  uint32_t peer_ = 0;  // network order, set by a successful connect
  std::unique_ptr<StreamLayer> layer_;
  bool isTls_ = false;
};

}  // namespace email

#endif  // EMAIL_NET_CLIENT_SOCKET_H_
