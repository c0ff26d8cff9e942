/*
 * Carries a connection over platform sockets, with an optional stream layer between the caller and
 * the handle. Create must come first, then a Connect, then StartTls if wanted; from there Send,
 * Receive and WaitReadable go through the layer when one is set. Close takes the layer down before
 * the socket. Interrupt shares handleLock_ with Create and Close, so it can stop a connection from
 * another thread.
 */
#include "email/net/client_socket.h"

#include "frame/fault_switch.h"
#include "platform/tls.h"

namespace email {
namespace {

// TLS as the socket's layer.
class TlsLayer : public StreamLayer {
 public:
  TlsLayer(std::unique_ptr<platform::TlsChannel> channel, const std::atomic<uint32_t>& readWaitMs)
      : channel_(std::move(channel)), readWaitMs_(readWaitMs) {}
  int Send(platform::SocketHandle, const void* data, int length) override {
    return channel_->Write(data, length) ? length : -1;
  }
  int Receive(platform::SocketHandle, void* buffer, int size) override {
    // The time-out is loaded on each call, so a changed value applies from the next read.
    return channel_->Read(buffer, size, readWaitMs_.load());
  }
  bool HasBuffered() const override { return channel_->HasBuffered(); }
  bool SendHeld(platform::SocketHandle) override { return channel_->SendGathered(); }
  void Shutdown(platform::SocketHandle) override { channel_->Shutdown(); }

 private:
  std::unique_ptr<platform::TlsChannel> channel_;
  // Held by reference, so the atomic must outlive this layer.
  const std::atomic<uint32_t>& readWaitMs_;  // the session's time-out
};

}  // namespace

bool ClientSocket::Create() {
  platform::SocketHandle s = platform::SocketCreate();
  if (s == platform::kInvalidSocket) return false;
  std::lock_guard<std::mutex> hold(handleLock_);
  handle_ = s;
  // Clears a stop aimed at an earlier socket, which would otherwise also stop sends on this one.
  interrupted_ = false;
  return true;
}

bool ClientSocket::Connect(const char* host, uint16_t port, const char* localAddress) {
  if (host == nullptr || host[0] == '\0' || !isOpen()) return false;
  // A null or empty local address skips the bind; port 0 lets the system choose the local port.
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
  if (platform::SocketConnect(handle_, peer, port) != 0) return false;
  peer_ = peer;
  return true;
}

bool ClientSocket::StartTls(const char* serverName, const std::atomic<uint32_t>& timeoutMs,
                            std::string* reason) {
  platform::TlsFailure failure = platform::TlsFailure::kNone;
  std::string text;
  std::unique_ptr<platform::TlsChannel> channel;
  // When this test fails, failure stays kNone, which is how the code below tells that no handshake
  // was tried.
  if (isOpen() && !hasLayer())
    channel = platform::TlsConnect(handle_, serverName, timeoutMs.load(), &failure, &text);
  if (channel != nullptr) {
    SetLayer(std::unique_ptr<StreamLayer>(new TlsLayer(std::move(channel), timeoutMs)));
    isTls_ = true;
    return true;
  }
  if (failure == platform::TlsFailure::kNone) {  // no socket, or a layer already
    failure = platform::TlsFailure::kHandshake;
    text = "no plain connection to start TLS on";
  }
  // Read before the string work below, which could change the last error.
  uint32_t socketCode = platform::GetLastErrorCode();
  if (reason != nullptr) *reason = std::string(platform::TlsFailureName(failure)) + ": " + text;
  platform::SetLastErrorCode(platform::TlsFailureCode(failure, socketCode));
  return false;
}

bool ClientSocket::PeerIsLoopback() const {
  return isOpen() && reinterpret_cast<const unsigned char*>(&peer_)[0] == 127;
}

bool ClientSocket::Send(const void* data, int length) {
  if (!isOpen()) return false;
  frame::FaultPoint(frame::kFaultSocket);
  if (layer_) return layer_->Send(handle_, data, length) >= 0;
  return platform::SocketSendUnlessStopped(handle_, data, length, &interrupted_) >= 0;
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
  // Held output goes out before the wait; the peer may be unable to answer a request it has not
  // received.
  if (layer_ && !layer_->SendHeld(handle_)) return false;
  // Bytes already buffered in the layer no longer make the socket readable, so waiting on it could
  // stall.
  if (layer_ && layer_->HasBuffered()) {
    if (ready) *ready = true;
    return true;
  }
  int rc = platform::SocketWaitReadable(handle_, waitMs);
  if (rc < 0) return false;
  // A time-out (rc 0) is a success with *ready false.
  if (ready) *ready = rc > 0;
  return true;
}

int ClientSocket::Close() {
  if (!isOpen()) return -1;
  if (layer_) {
    layer_->Shutdown(handle_);
    layer_.reset();
    isTls_ = false;
  }
  platform::SocketHandle closing = handle_;
  {
    std::lock_guard<std::mutex> hold(handleLock_);
    // Cleared under the lock before the close, so Interrupt cannot shut down a handle value the
    // system has since reused.
    handle_ = platform::kInvalidSocket;
  }
  return platform::SocketClose(closing);
}

void ClientSocket::Interrupt() {
  std::lock_guard<std::mutex> hold(handleLock_);
  if (handle_ == platform::kInvalidSocket) return;
  // Set before the shutdown, so a send that the shutdown wakes already finds the flag. The handle
  // stays open until Close.
  interrupted_ = true;
  platform::SocketShutdown(handle_);
}

}  // namespace email
