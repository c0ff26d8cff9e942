// The record pump shared by both TLS backends: socket waits with a
// deadline, the raw and decrypted buffers, and the failure record.
#include "platform/tls.h"

#include <cstring>

#include "platform/tls_engine.h"

namespace platform {
namespace {

constexpr int kReceiveChunk = 128 * 1024;
constexpr size_t kRecordData = 16 * 1024;    // the most data one TLS record holds
constexpr size_t kGather = 4 * kRecordData;  // records sent together
constexpr size_t kPiece = 16 * kRecordData;

// Milliseconds left until `deadline` (TickCount based, wrap safe).
uint32_t Remaining(uint32_t deadline) {
  int32_t left = static_cast<int32_t>(deadline - TickCount());
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

class Channel : public TlsChannel {
 public:
  Channel(SocketHandle s, std::unique_ptr<tls::Engine> engine)
      : socket_(s), engine_(std::move(engine)) {}

  // The client handshake, all within `timeoutMs`.
  bool Handshake(uint32_t timeoutMs) {
    uint32_t deadline = TickCount() + timeoutMs;
    for (;;) {
      tls::Step step = engine_->Handshake(&in_, &out_);
      if (!Flush()) return false;
      if (step == tls::Step::kFailed) return FailFromEngine();
      if (step == tls::Step::kDone) break;
      int rc = ReceiveMore(deadline);
      if (rc == 0)
        return Fail(TlsFailure::kClosed, "the server closed the connection during the handshake");
      if (rc < 0) return false;
    }
    // Records that came with the last handshake flight.
    return in_.empty() || DecryptBuffered();
  }

  // Small writes gather until they fill kGather bytes of whole records; a
  // write that starts on an empty gathering goes out directly in whole
  // records.
  bool Write(const void* data, int length) override {
    if (failure_ != TlsFailure::kNone || length < 0) return false;
    const char* p = static_cast<const char*>(data);
    size_t left = static_cast<size_t>(length);
    while (left > 0) {
      if (gathered_.empty() && left >= kRecordData) {
        // Bounded pieces keep the encrypted copy small.
        size_t n = left < kPiece ? left - left % kRecordData : kPiece;
        if (!SendProtected(p, n)) return false;
        p += n;
        left -= n;
        continue;
      }
      size_t n = kGather - gathered_.size();
      if (n > left) n = left;
      gathered_.append(p, n);
      p += n;
      left -= n;
      if (gathered_.size() == kGather && !SendGathered()) return false;
    }
    return true;
  }

  bool SendGathered() override {
    if (failure_ != TlsFailure::kNone) return false;
    if (gathered_.empty()) return true;
    bool sent = SendProtected(gathered_.data(), gathered_.size());
    gathered_.clear();
    return sent;
  }

  int Read(void* buffer, int size, uint32_t timeoutMs) override {
    if (!SendGathered()) return -1;
    uint32_t deadline = TickCount() + timeoutMs;
    for (;;) {
      if (HasBuffered()) return CopyOut(buffer, size);
      if (peerEnded_) return 0;
      if (failure_ != TlsFailure::kNone) return -1;
      int rc = ReceiveMore(deadline);
      if (rc == 0) {
        peerEnded_ = true;
        continue;
      }
      if (rc < 0) return -1;
      // Records decrypted straight into the caller's buffer come first; a
      // failure after them shows on the next call.
      size_t written = 0;
      bool sound = DecryptBuffered(static_cast<char*>(buffer), size > 0 ? size : 0, &written);
      if (written > 0) return static_cast<int>(written);
      if (!sound) return -1;
    }
  }

  bool HasBuffered() const override { return plainPos_ < plain_.size(); }

  void Shutdown() override {
    if (failure_ != TlsFailure::kNone || shutDown_) return;
    shutDown_ = true;
    uint32_t keep = GetLastErrorCode();
    if (SendGathered()) {
      engine_->CloseNotify(&out_);
      Flush();
    }
    SetLastErrorCode(keep);
  }

  TlsFailure failure() const override { return failure_; }
  const std::string& failureText() const override { return failureText_; }

 private:
  bool Fail(TlsFailure failure, const std::string& text) {
    failure_ = failure;
    failureText_ = text;
    return false;
  }
  bool FailFromEngine() { return Fail(engine_->failure(), engine_->failureText()); }

  bool SendProtected(const char* data, size_t length) {
    if (!engine_->Encrypt(data, length, &out_)) return FailFromEngine();
    return Flush();
  }

  // Sends everything queued in out_.
  bool Flush() {
    if (out_.empty()) return true;
    int rc = SocketSend(socket_, out_.data(), static_cast<int>(out_.size()));
    out_.clear();
    if (rc < 0)
      return Fail(TlsFailure::kSocket, "socket error " + std::to_string(GetLastErrorCode()));
    return true;
  }

  // Waits until `deadline` for bytes and appends them to in_. 1 got bytes,
  // 0 the peer closed, -1 failure or time-out (recorded).
  int ReceiveMore(uint32_t deadline) {
    int ready = SocketWaitReadable(socket_, Remaining(deadline));
    if (ready == 0) {
      SetLastErrorCode(kWsaEtimedout);
      Fail(TlsFailure::kTimedOut, "no answer from the server in time");
      return -1;
    }
    // Into a buffer that is never cleared, then onto in_: cheaper than
    // growing in_ by a whole chunk that a string fills with zeros first.
    if (!receiveBuffer_) receiveBuffer_.reset(new char[kReceiveChunk]);
    int n = ready < 0 ? -1 : SocketRecv(socket_, receiveBuffer_.get(), kReceiveChunk);
    if (n > 0) in_.append(receiveBuffer_.get(), static_cast<size_t>(n));
    if (n < 0) {
      Fail(TlsFailure::kSocket, "socket error " + std::to_string(GetLastErrorCode()));
      return -1;
    }
    return n > 0 ? 1 : 0;
  }

  // Decrypts the whole records of in_: the first `size` bytes of data
  // into `buffer` (*written of them), the rest onto plain_.
  bool DecryptBuffered(char* buffer = nullptr, size_t size = 0, size_t* written = nullptr) {
    if (plainPos_ == plain_.size()) {
      plain_.clear();
      plainPos_ = 0;
    }
    size_t ignored = 0;
    tls::Step step =
        engine_->DecryptInto(&in_, buffer, size, written ? written : &ignored, &plain_, &out_);
    if (!Flush()) return false;
    if (step == tls::Step::kFailed) return FailFromEngine();
    if (step == tls::Step::kClosed) peerEnded_ = true;
    return true;
  }

  int CopyOut(void* buffer, int size) {
    size_t n = plain_.size() - plainPos_;
    if (size < 0) size = 0;
    if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
    std::memcpy(buffer, plain_.data() + plainPos_, n);
    plainPos_ += n;
    return static_cast<int>(n);
  }

  SocketHandle socket_;
  std::unique_ptr<tls::Engine> engine_;
  std::unique_ptr<char[]> receiveBuffer_;  // kReceiveChunk bytes, made on first use
  std::string in_;                         // bytes from the peer not yet decrypted
  std::string gathered_;                   // written data not yet protected (less than a record)
  std::string out_;                        // bytes for the peer not yet sent
  std::string plain_;                      // decrypted data from plainPos_ on
  size_t plainPos_ = 0;
  bool peerEnded_ = false;
  bool shutDown_ = false;
  TlsFailure failure_ = TlsFailure::kNone;
  std::string failureText_;
};

}  // namespace

const char* TlsFailureName(TlsFailure failure) {
  switch (failure) {
    case TlsFailure::kNone: return "no failure";
    case TlsFailure::kUnavailable: return "TLS unavailable";
    case TlsFailure::kHandshake: return "TLS handshake failed";
    case TlsFailure::kUntrusted: return "certificate not trusted";
    case TlsFailure::kExpired: return "certificate expired";
    case TlsFailure::kNameMismatch: return "certificate name mismatch";
    case TlsFailure::kTimedOut: return "TLS timed out";
    case TlsFailure::kClosed: return "connection closed during the TLS handshake";
    case TlsFailure::kSocket: return "socket error during TLS";
  }
  return "TLS failure";
}

uint32_t TlsFailureCode(TlsFailure failure, uint32_t socketCode) {
  switch (failure) {
    case TlsFailure::kNone: return 0;
    case TlsFailure::kUnavailable: return kErrTlsUnavailable;
    case TlsFailure::kHandshake: return kErrTlsHandshake;
    case TlsFailure::kUntrusted: return kErrTlsUntrusted;
    case TlsFailure::kExpired: return kErrTlsExpired;
    case TlsFailure::kNameMismatch: return kErrTlsNameMismatch;
    case TlsFailure::kTimedOut: return kWsaEtimedout;
    case TlsFailure::kClosed: return kWsaEconnreset;
    case TlsFailure::kSocket: return socketCode;
  }
  return kErrTlsHandshake;
}

bool TlsAvailable() { return tls::EngineAvailable(); }

std::unique_ptr<TlsChannel> TlsConnect(SocketHandle s, const char* serverName, uint32_t timeoutMs,
                                       TlsFailure* failure, std::string* text) {
  TlsFailure ignoredFailure;
  std::string ignoredText;
  if (failure == nullptr) failure = &ignoredFailure;
  if (text == nullptr) text = &ignoredText;
  *failure = TlsFailure::kNone;
  text->clear();
  std::unique_ptr<tls::Engine> engine =
      tls::NewClientEngine(serverName != nullptr ? serverName : "", failure, text);
  if (!engine) return nullptr;
  std::unique_ptr<Channel> channel(new Channel(s, std::move(engine)));
  if (!channel->Handshake(timeoutMs)) {
    *failure = channel->failure();
    *text = channel->failureText();
    return nullptr;
  }
  return channel;
}

}  // namespace platform
