#include "email/net/client_socket.h"
#include "frame/fault_switch.h"

namespace email {

bool ClientSocket::Create() {
  platform::SocketHandle s = platform::SocketCreate();
  if (s == platform::kInvalidSocket) return false;
  handle_ = s;
  return true;
}

bool ClientSocket::Connect(const char* host, uint16_t port, const char* localAddress) {
  if (host == nullptr || host[0] == '\0' || !isOpen()) return false;
  if (localAddress != nullptr && localAddress[0] != '\0') {
    uint32_t local = 0;
    if (!platform::ResolveIpv4(localAddress, &local)) return false;
    if (platform::SocketBind(handle_, local, 0) != 0) return false;
  }
  return ConnectResolved(host, port);
}

bool ClientSocket::Connect(const char* host, uint16_t port) {
  if (!isOpen()) return false;
  return ConnectResolved(host, port);
}

bool ClientSocket::ConnectResolved(const char* host, uint16_t port) {
  uint32_t peer = 0;
  if (!platform::ResolveIpv4(host, &peer)) return false;
  return platform::SocketConnect(handle_, peer, port) == 0;
}

bool ClientSocket::Send(const void* data, int length) {
  if (!isOpen()) return false;
  frame::FaultPoint(frame::kFaultSocket);
  if (layer_) return layer_->Send(handle_, data, length) >= 0;
  return platform::SocketSend(handle_, data, length) >= 0;
}

int ClientSocket::Receive(void* buffer, int size) {
  if (!isOpen()) return 0;
  frame::FaultPoint(frame::kFaultSocket);
  if (layer_) return layer_->Receive(handle_, buffer, size);
  return platform::SocketRecv(handle_, buffer, size);
}

bool ClientSocket::WaitReadable(uint32_t waitMs, bool* ready) {
  if (!isOpen()) {
    platform::SetLastErrorCode(platform::kWsaEnotsock);
    return false;
  }
  if (layer_ && layer_->HasBuffered()) {
    if (ready) *ready = true;
    return true;
  }
  int rc = platform::SocketWaitReadable(handle_, waitMs);
  if (rc < 0) return false;
  if (ready) *ready = rc > 0;
  return true;
}

int ClientSocket::Close() {
  if (!isOpen()) return -1;
  if (layer_) {
    layer_->Shutdown(handle_);
    layer_.reset();
  }
  int rc = platform::SocketClose(handle_);
  handle_ = platform::kInvalidSocket;
  return rc;
}

}  // namespace email
