// A thin wrapper round one blocking IPv4 TCP client socket, shared by the
// SMTP and POP3 sessions. Failures leave the thread's last error as the
// failing call (or this class) set it.
//
// Thread safety: none of its own; each session serialises its use.
#ifndef EMAIL_NET_CLIENT_SOCKET_H_
#define EMAIL_NET_CLIENT_SOCKET_H_

#include <cstdint>

#include "platform/platform.h"

namespace email {

class ClientSocket {
 public:
  ClientSocket() = default;
  ~ClientSocket() { Close(); }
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
  // Bytes received; 0 when the peer closed or there is no socket; -1 on error.
  int Receive(void* buffer, int size);
  // Zero-time-out readiness poll. False when the query failed.
  bool IsReadable(bool* ready) { return WaitReadable(0, ready); }
  // Waits up to `waitMs` for data (or a close), returning at once when it
  // arrives. False when the query failed.
  bool WaitReadable(uint32_t waitMs, bool* ready);
  // -1 when there was no socket, else the close call's result.
  int Close();

  bool isOpen() const { return handle_ != platform::kInvalidSocket; }
  platform::SocketHandle handle() const { return handle_; }

 private:
  bool ConnectResolved(const char* host, uint16_t port);

  platform::SocketHandle handle_ = platform::kInvalidSocket;
};

}  // namespace email

#endif  // EMAIL_NET_CLIENT_SOCKET_H_
