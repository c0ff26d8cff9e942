// The part of a TLS backend that knows its library: handshake, record
// protection and the certificate checks, on byte strings only. The record
// pump in tls.cc moves the bytes between these strings and the socket.
//
// Thread safety: one engine is used by one thread at a time.
#ifndef PLATFORM_TLS_ENGINE_H_
#define PLATFORM_TLS_ENGINE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/tls.h"

namespace platform {
namespace tls {

enum class Step {
  kDone,    // handshake: finished and checked; decrypt: every whole record used
  kMore,    // handshake: needs more bytes from the peer
  kClosed,  // decrypt: the peer sent close_notify
  kFailed,  // see failure() and failureText()
};

class Engine {
 public:
  virtual ~Engine() = default;
  // Advances the handshake with the peer's bytes in *in (what is used is
  // removed; bytes of records after the handshake stay), appending what is
  // to be sent to *out. Returns kDone only after the certificate checks.
  virtual Step Handshake(std::string* in, std::string* out) = 0;
  // Decrypts every whole record in *in (removing them) onto *plain; a
  // partial record stays. Bytes the protocol answers with go onto *out.
  virtual Step Decrypt(std::string* in, std::string* plain, std::string* out) = 0;
  // Like Decrypt, but the first `size` bytes of data go straight into
  // `buffer` (*written of them) and only the rest onto *plain (which must
  // then be empty). This form puts everything onto *plain.
  virtual Step DecryptInto(std::string* in, char* /*buffer*/, size_t /*size*/, size_t* written,
                           std::string* plain, std::string* out) {
    *written = 0;
    return Decrypt(in, plain, out);
  }
  // Protects `length` bytes onto *out. False on failure.
  virtual bool Encrypt(const char* data, size_t length, std::string* out) = 0;
  // Appends a close_notify alert to *out (nothing when it cannot).
  virtual void CloseNotify(std::string* out) = 0;

  TlsFailure failure() const { return failure_; }
  const std::string& failureText() const { return failureText_; }

 protected:
  Step Fail(TlsFailure failure, const std::string& text) {
    failure_ = failure;
    failureText_ = text;
    return Step::kFailed;
  }

 private:
  TlsFailure failure_ = TlsFailure::kNone;
  std::string failureText_;
};

// The server as the handshake and the name checks see it.
struct PeerName {
  std::string host;       // the host name without a trailing dot (lower case), or the address text
  bool isAddress = false;  // an IPv4 (dotted decimal) or IPv6 address: no SNI, IP names only
  std::string address;    // its 4 or 16 bytes in network order
};

// Reads `serverName` (a host name, possibly with one trailing dot, a
// dotted-decimal IPv4 address or an IPv6 address, bracketed or not). False
// for anything else.
bool ParsePeerName(const char* serverName, PeerName* peer);

// The subject alternative names of a server certificate.
struct CertificateNames {
  bool hasAltNames = false;        // the certificate has the extension at all
  std::vector<std::string> dns;    // dNSName entries as written
  std::vector<std::string> addresses;  // iPAddress entries, 4 or 16 bytes each
};

// Our own name check, done after the library's: the certificate must carry
// subject alternative names (the common name alone is never used), and one
// of them must name the peer: the same address bytes for an address; for a
// host name the same name (case ignored), or a wildcard `*.base` standing
// for exactly one leftmost label, where the base has at least two labels
// and is not a public suffix. nullptr when it matches, else the reason.
const char* CheckCertificateNames(const PeerName& peer, const CertificateNames& names);

// The backend's engine for a client session with `peer`, or nullptr
// with *failure and *text set (library or credentials unavailable).
std::unique_ptr<Engine> NewClientEngine(const PeerName& peer, TlsFailure* failure,
                                        std::string* text);
bool EngineAvailable();

}  // namespace tls
}  // namespace platform

#endif  // PLATFORM_TLS_ENGINE_H_
