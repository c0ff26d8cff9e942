// The TLS engine on OpenSSL 3: one client context for the process (trust
// store from OpenSSL's default paths, which honour SSL_CERT_FILE and
// SSL_CERT_DIR), one SSL object per session over a BIO of our own that
// reads the peer's bytes where the record pump holds them and writes onto
// its output (no copy in between).
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "platform/tls_engine.h"

namespace platform {
namespace tls {
namespace {

// The library's first queued error as one line, or `fallback`.
std::string QueuedError(const char* fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// The client policy: TLS 1.2 or later; for TLS 1.2 forward-secret key
// exchange (ECDHE, or DHE whose group security level 2 holds at 2,048 bits
// or more) with AEAD or CBC-SHA-256/384 ciphers, which is the cipher string
// of Python's default context; level 2 also refuses SHA-1 signatures and
// keys under 2,048 bits (RSA, DH) or 224 bits (EC). TLS 1.3's suites are
// all AEAD with ephemeral key exchange.
constexpr char kCiphers[] =
    "@SECLEVEL=2:ECDH+AESGCM:ECDH+CHACHA20:ECDH+AES:DHE+AES:!aNULL:!eNULL:!aDSS:!SHA1:!AESCCM";
// The key exchange groups in the library's own order, whatever a system
// configuration puts first: X25519 is the one our key share is made for, and
// the cheapest by far in a 32-bit process (the NIST curves above P-256 have
// no fast code there, a P-384 share alone takes milliseconds).
constexpr char kGroups[] =
    "X25519:P-256:X448:P-521:P-384:ffdhe2048:ffdhe3072:ffdhe4096:ffdhe6144:ffdhe8192";

SSL_CTX* NewContext() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return nullptr;
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_cipher_list(ctx, kCiphers) != 1 || SSL_CTX_set1_groups_list(ctx, kGroups) != 1 ||
      SSL_CTX_set_default_verify_paths(ctx) != 1) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  SSL_CTX_set_security_level(ctx, 2);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  ERR_clear_error();
  return ctx;
}

// What the engine's BIO reads from and writes to while a call into the
// library runs: the peer's bytes from in[pos] on, and the tail of *out.
struct Pipe {
  std::string* in = nullptr;
  size_t pos = 0;
  std::string* out = nullptr;
};

int PipeCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

int PipeRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  Pipe* pipe = static_cast<Pipe*>(BIO_get_data(bio));
  size_t left = pipe != nullptr && pipe->in != nullptr ? pipe->in->size() - pipe->pos : 0;
  if (left == 0 || size <= 0) {
    BIO_set_retry_read(bio);  // wait for more
    return -1;
  }
  size_t n = left < static_cast<size_t>(size) ? left : static_cast<size_t>(size);
  std::memcpy(data, pipe->in->data() + pipe->pos, n);
  pipe->pos += n;
  return static_cast<int>(n);
}

int PipeWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  Pipe* pipe = static_cast<Pipe*>(BIO_get_data(bio));
  if (pipe == nullptr || pipe->out == nullptr || size < 0) return -1;
  try {
    pipe->out->append(data, static_cast<size_t>(size));
  } catch (...) {  // out of memory: nothing may cross the library's C frames
    return -1;
  }
  return size;
}

long PipeControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* NewPipeMethod() {
  BIO_METHOD* method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "mail channel");
  if (method == nullptr) return nullptr;
  if (BIO_meth_set_create(method, PipeCreate) != 1 || BIO_meth_set_read(method, PipeRead) != 1 ||
      BIO_meth_set_write(method, PipeWrite) != 1 || BIO_meth_set_ctrl(method, PipeControl) != 1) {
    BIO_meth_free(method);
    return nullptr;
  }
  return method;
}

// The process's client context and BIO method: made on first use
// (thread-safe static), freed when the library that holds them is unloaded.
class Shared {
 public:
  Shared() : ctx_(NewContext()), pipe_(NewPipeMethod()) {}
  ~Shared() {
    SSL_CTX_free(ctx_);
    BIO_meth_free(pipe_);
  }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  SSL_CTX* ctx() const { return pipe_ != nullptr ? ctx_ : nullptr; }
  BIO_METHOD* pipe() const { return pipe_; }

 private:
  SSL_CTX* const ctx_;
  BIO_METHOD* const pipe_;
};

const Shared& TheShared() {
  static const Shared shared;
  return shared;
}

SSL_CTX* SharedContext() { return TheShared().ctx(); }

TlsFailure VerifyFailure(long result) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return TlsFailure::kExpired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return TlsFailure::kNameMismatch;
    case X509_V_ERR_CA_MD_TOO_WEAK:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_EE_KEY_TOO_SMALL: return TlsFailure::kWeak;
    default: return TlsFailure::kUntrusted;
  }
}

// A handshake that stopped on the policy: the server answered our offer
// with a handshake_failure or insufficient_security alert (no suite in
// common), or its key exchange group is too small.
bool IsPolicyReason(unsigned long code) {
  switch (ERR_GET_REASON(code)) {
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
    case SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY:
    case SSL_R_DH_KEY_TOO_SMALL:
    case SSL_R_BAD_DH_VALUE:
    case SSL_R_NO_SHARED_CIPHER:
    case SSL_R_NO_CIPHERS_AVAILABLE:
    case SSL_R_WRONG_CIPHER_RETURNED:
    case SSL_R_NO_SHARED_SIGNATURE_ALGORITHMS:
    case SSL_R_WRONG_SIGNATURE_TYPE:
    case SSL_R_CA_MD_TOO_WEAK:
    case SSL_R_EE_KEY_TOO_SMALL: return true;
    default: return false;
  }
}

// The leaf's subject alternative names.
CertificateNames NamesOf(X509* certificate) {
  CertificateNames names;
  GENERAL_NAMES* list = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  if (list == nullptr) return names;
  names.hasAltNames = true;
  for (int i = 0; i < sk_GENERAL_NAME_num(list); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(list, i);
    if (name->type == GEN_DNS || name->type == GEN_IPADD) {
      const ASN1_STRING* value = name->type == GEN_DNS ? name->d.dNSName : name->d.iPAddress;
      std::string bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                        static_cast<size_t>(ASN1_STRING_length(value)));
      (name->type == GEN_DNS ? names.dns : names.addresses).push_back(bytes);
    }
  }
  GENERAL_NAMES_free(list);
  return names;
}

class OpenSslEngine : public Engine {
 public:
  explicit OpenSslEngine(SSL* ssl) : ssl_(ssl) {}
  ~OpenSslEngine() override { SSL_free(ssl_); }  // frees the BIO

  // Sets up the BIO (the library reads the caller's strings in place and
  // writes onto them) and the name checks. False when the library refused.
  // An address is matched against the certificate's addresses only and
  // sent no SNI; a host name is both, the common name never consulted.
  bool Prepare(const PeerName& peer) {
    peer_ = peer;
    BIO* bio = BIO_new(TheShared().pipe());
    if (bio == nullptr) return false;
    BIO_set_data(bio, &pipe_);
    SSL_set_bio(ssl_, bio, bio);  // one reference for both directions
    SSL_set_connect_state(ssl_);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    if (peer.isAddress) {
      return X509_VERIFY_PARAM_set1_ip(
                 param, reinterpret_cast<const unsigned char*>(peer.address.data()),
                 peer.address.size()) == 1;
    }
    X509_VERIFY_PARAM_set_hostflags(
        param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    return SSL_set_tlsext_host_name(ssl_, peer.host.c_str()) == 1 &&
           SSL_set1_host(ssl_, peer.host.c_str()) == 1;
  }

  Step Handshake(std::string* in, std::string* out) override {
    Bind(in, out);
    int rc = SSL_do_handshake(ssl_);
    Unbind();
    if (rc == 1) return CheckPeer();
    int error = SSL_get_error(ssl_, rc);
    if (error == SSL_ERROR_WANT_READ) return Step::kMore;
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) {
      ERR_clear_error();
      return Fail(VerifyFailure(verify), X509_verify_cert_error_string(verify));
    }
    TlsFailure failure = IsPolicyReason(ERR_peek_error()) ? TlsFailure::kWeak : TlsFailure::kHandshake;
    return Fail(failure, QueuedError("the server's answer is not TLS"));
  }

  Step Decrypt(std::string* in, std::string* plain, std::string* out) override {
    Bind(in, out);
    Step step = ReadRest(plain);
    Unbind();
    return step;
  }

  Step DecryptInto(std::string* in, char* buffer, size_t size, size_t* written, std::string* plain,
                   std::string* out) override {
    Bind(in, out);
    *written = 0;
    Step step = Step::kMore;
    while (step == Step::kMore && *written < size) {
      size_t n = 0;
      step = ReadOnce(buffer + *written, size - *written, &n);
      *written += n;
    }
    if (step == Step::kMore) step = ReadRest(plain);
    Unbind();
    return step;
  }

  bool Encrypt(const char* data, size_t length, std::string* out) override {
    Bind(nullptr, out);
    bool sound = true;
    while (length > 0 && sound) {
      size_t written = 0;
      sound = SSL_write_ex(ssl_, data, length, &written) == 1;
      data += written;
      length -= written;
    }
    Unbind();
    if (!sound) Fail(TlsFailure::kHandshake, QueuedError("the session cannot send"));
    return sound;
  }

  void CloseNotify(std::string* out) override {
    Bind(nullptr, out);
    SSL_shutdown(ssl_);
    Unbind();
    ERR_clear_error();
  }

 private:
  // What the library's verification let pass and we refuse: an issuer that
  // is a CA only by the library's tolerance (key usage certSign without
  // basic constraints), and names outside our own rule.
  Step CheckPeer() {
    STACK_OF(X509)* chain = SSL_get0_verified_chain(ssl_);
    X509* leaf = SSL_get0_peer_certificate(ssl_);
    if (chain == nullptr || leaf == nullptr)
      return Fail(TlsFailure::kUntrusted, "the server sent no certificate");
    // Between the leaf and the trust anchor, every certificate is an issuer.
    for (int i = 1; i + 1 < sk_X509_num(chain); ++i) {
      if (X509_check_ca(sk_X509_value(chain, i)) != 1)
        return Fail(TlsFailure::kUntrusted, "an issuing certificate is not marked as a CA");
    }
    const char* mismatch = CheckCertificateNames(peer_, NamesOf(leaf));
    if (mismatch != nullptr) return Fail(TlsFailure::kNameMismatch, mismatch);
    return Step::kDone;
  }

  // One SSL_read into `buffer`: kMore with *n bytes of data, kDone when no
  // whole record waits, kClosed on close_notify, kFailed.
  Step ReadOnce(char* buffer, size_t size, size_t* n) {
    *n = 0;
    int rc = SSL_read_ex(ssl_, buffer, size, n);
    if (rc == 1) return Step::kMore;
    int error = SSL_get_error(ssl_, rc);
    if (error == SSL_ERROR_WANT_READ) return Step::kDone;
    if (error == SSL_ERROR_ZERO_RETURN) return Step::kClosed;
    return Fail(TlsFailure::kHandshake, QueuedError("the server sent a damaged record"));
  }

  // Every whole record's data onto the tail of *plain.
  Step ReadRest(std::string* plain) {
    for (;;) {
      // One record at most per read.
      constexpr size_t kRecord = 16 * 1024;
      size_t held = plain->size();
      plain->resize(held + kRecord);
      size_t n = 0;
      Step step = ReadOnce(&(*plain)[held], kRecord, &n);
      plain->resize(held + n);
      if (step != Step::kMore) return step;
    }
  }

  // Lends the library `in` (bytes used are removed by Unbind) and `out`.
  void Bind(std::string* in, std::string* out) {
    ERR_clear_error();
    pipe_.in = in;
    pipe_.pos = 0;
    pipe_.out = out;
  }

  void Unbind() {
    if (pipe_.in != nullptr) pipe_.in->erase(0, pipe_.pos);
    pipe_ = Pipe();
  }

  SSL* ssl_;
  Pipe pipe_;
  PeerName peer_;
};

}  // namespace

bool EngineAvailable() { return SharedContext() != nullptr; }

std::unique_ptr<Engine> NewClientEngine(const PeerName& peer, TlsFailure* failure,
                                        std::string* text) {
  SSL_CTX* ctx = SharedContext();
  SSL* ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
  if (ssl == nullptr) {
    *failure = TlsFailure::kUnavailable;
    *text = QueuedError("OpenSSL could not set up a client context");
    return nullptr;
  }
  std::unique_ptr<OpenSslEngine> engine(new OpenSslEngine(ssl));
  if (!engine->Prepare(peer)) {
    *failure = TlsFailure::kUnavailable;
    *text = QueuedError("OpenSSL refused the server name");
    return nullptr;
  }
  return engine;
}

}  // namespace tls
}  // namespace platform
