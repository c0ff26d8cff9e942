// The record pump shared by both TLS backends: socket waits with a
// deadline, the raw and decrypted buffers, and the failure record.
#include "platform/tls.h"

#include <cstring>
#include <vector>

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

  void SetSendStop(const std::atomic<bool>* stop) override { sendStop_ = stop; }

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
    const int length = static_cast<int>(out_.size());
    int rc = sendStop_ != nullptr ? SocketSendUnlessStopped(socket_, out_.data(), length, sendStop_)
                                  : SocketSend(socket_, out_.data(), length);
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
  const std::atomic<bool>* sendStop_ = nullptr;  // SetSendStop's switch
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

namespace tls {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  c = Lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Dotted decimal only: four parts of 0 to 255 without leading zeros.
bool ParseIpv4(const std::string& text, std::string* bytes) {
  std::string out;
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    size_t start = i;
    unsigned value = 0;
    while (i < text.size() && IsDigit(text[i]) && i - start < 3)
      value = value * 10 + static_cast<unsigned>(text[i++] - '0');
    size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    out += static_cast<char>(value);
    if (part < 3) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  if (i != text.size()) return false;
  *bytes = out;
  return true;
}

void AppendGroups(const std::vector<int>& groups, std::string* out) {
  for (int g : groups) {
    out->push_back(static_cast<char>(g >> 8));
    out->push_back(static_cast<char>(g & 0xFF));
  }
}

// The text forms of an IPv6 address (RFC 4291 section 2.2: groups, one
// "::", a dotted IPv4 tail), without a zone.
bool ParseIpv6(const std::string& text, std::string* bytes) {
  std::vector<int> head, tail;  // 16-bit groups before and after "::"
  std::string ipv4;
  bool gap = false;
  size_t i = 0;
  if (text.compare(0, 2, "::") == 0) {
    gap = true;
    i = 2;
  }
  while (i < text.size()) {
    std::vector<int>& groups = gap ? tail : head;
    size_t start = i;
    int value = 0;
    while (i < text.size() && HexValue(text[i]) >= 0 && i - start < 4)
      value = value * 16 + HexValue(text[i++]);
    if (i < text.size() && text[i] == '.') {  // the last 32 bits in dotted form
      if (!ParseIpv4(text.substr(start), &ipv4)) return false;
      break;
    }
    if (i == start) return false;
    groups.push_back(value);
    if (i == text.size()) break;
    if (text[i] != ':' || i + 1 == text.size()) return false;
    ++i;
    if (text[i] == ':') {
      if (gap) return false;
      gap = true;
      ++i;
    }
  }
  size_t used = 2 * (head.size() + tail.size()) + ipv4.size();
  if (gap ? used > 14 : used != 16) return false;
  std::string out;
  AppendGroups(head, &out);
  out.append(16 - used, '\0');
  AppendGroups(tail, &out);
  *bytes = out + ipv4;
  return true;
}

// Letters, digits, hyphens and underscores in labels of 1 to 63, at most
// 253 in all; the last label not all digits (that would be an address in
// a form other than dotted decimal).
bool IsHostName(const std::string& name) {
  if (name.empty() || name.size() > 253) return false;
  size_t start = 0;
  bool allDigits = true;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      if (i == start || i - start > 63) return false;
      start = i + 1;
      continue;
    }
    if (start == i) allDigits = true;
    char c = Lower(name[i]);
    if (!(IsDigit(c) || (c >= 'a' && c <= 'z') || c == '-' || c == '_')) return false;
    allDigits = allDigits && IsDigit(c);
  }
  return !allDigits;
}

std::string Lowered(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

// Whether `base` (lower case, at least two labels) is a public suffix, as
// far as one can tell without the public suffix list: the registries'
// second levels under a two-letter country code (co.uk, com.au, ...).
bool IsRegistrySuffix(const std::string& base) {
  size_t dot = base.find('.');
  if (dot == std::string::npos || base.find('.', dot + 1) != std::string::npos) return false;
  if (base.size() - dot - 1 != 2) return false;
  static const char* const kSecondLevels[] = {"ac",  "co",  "com", "edu", "gob", "go",  "gov",
                                              "gv",  "ltd", "me",  "mil", "ne",  "net", "nic",
                                              "nom", "or",  "org", "plc", "sch"};
  std::string label = base.substr(0, dot);
  for (const char* known : kSecondLevels) {
    if (label == known) return true;
  }
  return false;
}

// One dNSName entry against the host name (both lower case, no trailing dot).
bool DnsNameMatches(std::string pattern, const std::string& host) {
  pattern = Lowered(pattern);
  if (!pattern.empty() && pattern.back() == '.') pattern.pop_back();
  if (pattern.compare(0, 2, "*.") != 0) return pattern == host && pattern.find('*') == std::string::npos;
  std::string base = pattern.substr(2);
  if (base.find('.') == std::string::npos || !IsHostName(base) || IsRegistrySuffix(base))
    return false;
  size_t dot = host.find('.');
  return dot != std::string::npos && dot > 0 && host.compare(dot + 1, std::string::npos, base) == 0;
}

}  // namespace

bool ParsePeerName(const char* serverName, PeerName* peer) {
  std::string text(serverName);
  *peer = PeerName();
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
    size_t zone = text.find('%');
    if (!ParseIpv6(text.substr(0, zone), &peer->address)) return false;
    peer->isAddress = true;
    peer->host = text;
    return true;
  }
  if (ParseIpv4(text, &peer->address) ||
      (text.find(':') != std::string::npos &&
       ParseIpv6(text.substr(0, text.find('%')), &peer->address))) {
    peer->isAddress = true;
    peer->host = text;
    return true;
  }
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (!IsHostName(text)) return false;
  peer->host = Lowered(text);
  return true;
}

const char* CheckCertificateNames(const PeerName& peer, const CertificateNames& names) {
  if (!names.hasAltNames || (names.dns.empty() && names.addresses.empty()))
    return "the certificate names its server by the common name alone (no subject alternative "
           "name)";
  if (peer.isAddress) {
    for (const std::string& address : names.addresses) {
      if (address == peer.address) return nullptr;
    }
    return "the certificate does not name this address";
  }
  for (const std::string& pattern : names.dns) {
    if (DnsNameMatches(pattern, peer.host)) return nullptr;
  }
  return "the certificate does not name this server (wildcards stand for one label of a name "
         "that is not a public suffix)";
}

}  // namespace tls

const char* TlsFailureName(TlsFailure failure) {
  switch (failure) {
    case TlsFailure::kNone: return "no failure";
    case TlsFailure::kUnavailable: return "TLS unavailable";
    case TlsFailure::kHandshake: return "TLS handshake failed";
    case TlsFailure::kUntrusted: return "certificate not trusted";
    case TlsFailure::kExpired: return "certificate expired";
    case TlsFailure::kNameMismatch: return "certificate name mismatch";
    case TlsFailure::kWeak: return "TLS security too weak";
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
    case TlsFailure::kWeak: return kErrTlsWeak;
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
  tls::PeerName peer;
  if (!tls::ParsePeerName(serverName != nullptr ? serverName : "", &peer)) {
    *failure = TlsFailure::kNameMismatch;
    *text = "the server name is neither a host name nor an address";
    return nullptr;
  }
  std::unique_ptr<tls::Engine> engine = tls::NewClientEngine(peer, failure, text);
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
