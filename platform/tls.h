// TLS client over an already connected socket of the platform layer.
//
// One backend per system: OpenSSL 3 on Linux (tls_openssl.cc), Schannel on
// Windows (tls_schannel.cc). Both are engines behind the same record pump
// (tls.cc), which does every socket wait and transfer through platform.h with
// a deadline, so a stalled peer never blocks longer than the caller allows.
//
// The server's certificate is always checked: its chain against the
// system's trust store (OpenSSL: the default paths, SSL_CERT_FILE and
// SSL_CERT_DIR honoured; Windows: the system ROOT store and the SSL chain
// policy) and its name (DNS name or IP address) against `serverName`, by
// the library and again by our own rule (tls_engine.h): a certificate
// without subject alternative names is refused, a wildcard stands for one
// leftmost label of a base that is not a public suffix. Every issuer must
// be a CA. The policy is the same on both: TLS 1.2 or later, forward-secret
// key exchange only (ECDHE, or DHE of 2,048 bits or more), AEAD ciphers or
// CBC with SHA-256 or better, no RC4, 3DES or SHA-1 signatures. The server
// name goes out as SNI without a trailing dot, an address never. There is
// no way to turn the checks off.
//
// Thread safety: TlsConnect may be called from any thread at the same time;
// one channel is used by one thread at a time (each session serialises it).
#ifndef PLATFORM_TLS_H_
#define PLATFORM_TLS_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform {

enum class TlsFailure {
  kNone = 0,
  kUnavailable,   // no TLS library or no credentials on this system
  kHandshake,     // protocol failure: garbage, no common version or cipher
  kUntrusted,     // the chain does not end at a trusted root
  kExpired,       // a certificate is outside its validity period
  kNameMismatch,  // the certificate is not for the server name
  kWeak,          // no key exchange, cipher or signature in common that is strong enough
  kTimedOut,      // the deadline passed while waiting for the peer
  kClosed,        // the peer closed the connection (no close_notify)
  kSocket,        // a socket call failed (its code is the last error)
};

// A short English name for the failure ("certificate expired", ...).
const char* TlsFailureName(TlsFailure failure);

// The last-error code a failure is reported with: the system's Schannel
// status for the certificate and protocol faults (the same numbers on every
// system), the Winsock codes for time-out and close.
enum : uint32_t {
  kErrTlsUnavailable = 0x80090305u,   // SEC_E_SECPKG_NOT_FOUND
  kErrTlsHandshake = 0x80090326u,     // SEC_E_ILLEGAL_MESSAGE
  kErrTlsUntrusted = 0x80090325u,     // SEC_E_UNTRUSTED_ROOT
  kErrTlsExpired = 0x80090328u,       // SEC_E_CERT_EXPIRED
  kErrTlsNameMismatch = 0x80090322u,  // SEC_E_WRONG_PRINCIPAL
  kErrTlsWeak = 0x80090331u,          // SEC_E_ALGORITHM_MISMATCH
};
// kNone gives 0; kTimedOut 10060, kClosed 10054; kSocket the socket's code
// (`socketCode`).
uint32_t TlsFailureCode(TlsFailure failure, uint32_t socketCode);

class TlsChannel {
 public:
  virtual ~TlsChannel() = default;

  // Takes all `length` bytes for the peer. Whole records (16 KB of data)
  // are encrypted and sent at once, blocking like a plain send until the
  // socket has taken them; a rest smaller than a record is held back until
  // more data fills the record or SendGathered, Read or Shutdown sends it.
  // False on failure (failure()).
  virtual bool Write(const void* data, int length) = 0;
  // Sends what Write holds back. Call before waiting for the peer's answer.
  virtual bool SendGathered() = 0;
  // From now on every send of the channel (Write, SendGathered, Read's and
  // Shutdown's) goes through SocketSendUnlessStopped with `stop`, so that
  // another thread that sets *stop and shuts the socket down ends a send
  // blocked on a peer that stopped reading, as it ends a plain one. Null:
  // plain sends. REQUIRES: *stop outlives the channel.
  virtual void SetSendStop(const std::atomic<bool>* stop) = 0;
  // Waits at most `timeoutMs` for at least one byte of application data.
  // Returns the bytes copied (1..size), 0 when the peer ended the session
  // (close_notify or a plain close), -1 on failure or time-out.
  virtual int Read(void* buffer, int size, uint32_t timeoutMs) = 0;
  // True when decrypted data waits inside the channel: a readiness wait
  // must then not wait on the socket.
  virtual bool HasBuffered() const = 0;
  // Sends what Write holds back and close_notify, once, if the session is
  // still sound; waits for no answer. The socket stays open; its owner closes it. Keeps the thread's
  // last-error code.
  virtual void Shutdown() = 0;

  // The last failure and a one-line description (the library's reason).
  virtual TlsFailure failure() const = 0;
  virtual const std::string& failureText() const = 0;
};

// True when a TLS backend can be used on this system.
bool TlsAvailable();

// The client handshake on the connected socket `s` for `serverName` (the
// name or dotted address the caller connected to), the certificate checks
// included, all within `timeoutMs`. On success returns the channel; on
// failure nullptr, with *failure and *text (one line) set. The socket is
// never closed here.
// REQUIRES: `s` is a connected, blocking stream socket nothing else reads.
std::unique_ptr<TlsChannel> TlsConnect(SocketHandle s, const char* serverName, uint32_t timeoutMs,
                                       TlsFailure* failure, std::string* text);

}  // namespace platform

#endif  // PLATFORM_TLS_H_
