// The TLS engine on OpenSSL 3: one client context for the process (trust
// store from OpenSSL's default paths, which honour SSL_CERT_FILE and
// SSL_CERT_DIR), one SSL object per session over two memory BIOs.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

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

SSL_CTX* NewContext() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return nullptr;
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_default_verify_paths(ctx) != 1) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  ERR_clear_error();
  return ctx;
}

// The process's client context: made on first use (thread-safe static),
// freed when the library that holds it is unloaded.
class ContextHolder {
 public:
  ContextHolder() : ctx_(NewContext()) {}
  ~ContextHolder() { SSL_CTX_free(ctx_); }
  ContextHolder(const ContextHolder&) = delete;
  ContextHolder& operator=(const ContextHolder&) = delete;
  SSL_CTX* get() const { return ctx_; }

 private:
  SSL_CTX* const ctx_;
};

SSL_CTX* SharedContext() {
  static const ContextHolder holder;
  return holder.get();
}

TlsFailure VerifyFailure(long result) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return TlsFailure::kExpired;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return TlsFailure::kNameMismatch;
    default: return TlsFailure::kUntrusted;
  }
}

class OpenSslEngine : public Engine {
 public:
  explicit OpenSslEngine(SSL* ssl) : ssl_(ssl) {}
  ~OpenSslEngine() override { SSL_free(ssl_); }  // frees both BIOs

  // Sets up the BIOs and the name checks. False when the library refused.
  bool Prepare(const char* serverName) {
    rbio_ = BIO_new(BIO_s_mem());
    wbio_ = BIO_new(BIO_s_mem());
    if (rbio_ == nullptr || wbio_ == nullptr) {
      BIO_free(rbio_);
      BIO_free(wbio_);
      return false;
    }
    BIO_set_mem_eof_return(rbio_, -1);  // empty means "wait for more"
    SSL_set_bio(ssl_, rbio_, wbio_);
    SSL_set_connect_state(ssl_);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, serverName) == 1) return true;
    ERR_clear_error();
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set_tlsext_host_name(ssl_, serverName) == 1 && SSL_set1_host(ssl_, serverName) == 1;
  }

  Step Handshake(std::string* in, std::string* out) override {
    Feed(in);
    int rc = SSL_do_handshake(ssl_);
    Drain(out);
    if (rc == 1) return Step::kDone;
    int error = SSL_get_error(ssl_, rc);
    if (error == SSL_ERROR_WANT_READ) return Step::kMore;
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) {
      ERR_clear_error();
      return Fail(VerifyFailure(verify), X509_verify_cert_error_string(verify));
    }
    return Fail(TlsFailure::kHandshake, QueuedError("the server's answer is not TLS"));
  }

  Step Decrypt(std::string* in, std::string* plain, std::string* out) override {
    Feed(in);
    Step step = ReadRest(plain);
    Drain(out);
    return step;
  }

  Step DecryptInto(std::string* in, char* buffer, size_t size, size_t* written, std::string* plain,
                   std::string* out) override {
    Feed(in);
    *written = 0;
    Step step = Step::kMore;
    while (step == Step::kMore && *written < size) {
      size_t n = 0;
      step = ReadOnce(buffer + *written, size - *written, &n);
      *written += n;
    }
    if (step == Step::kMore) step = ReadRest(plain);
    Drain(out);
    return step;
  }

  bool Encrypt(const char* data, size_t length, std::string* out) override {
    while (length > 0) {
      size_t written = 0;
      if (SSL_write_ex(ssl_, data, length, &written) != 1) {
        Fail(TlsFailure::kHandshake, QueuedError("the session cannot send"));
        return false;
      }
      data += written;
      length -= written;
      Drain(out);
    }
    return true;
  }

  void CloseNotify(std::string* out) override {
    SSL_shutdown(ssl_);
    ERR_clear_error();
    Drain(out);
  }

 private:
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

  void Feed(std::string* in) {
    ERR_clear_error();
    if (in->empty()) return;
    BIO_write(rbio_, in->data(), static_cast<int>(in->size()));
    in->clear();
  }

  void Drain(std::string* out) {
    char* data = nullptr;
    long n = BIO_get_mem_data(wbio_, &data);
    if (n <= 0) return;
    out->append(data, static_cast<size_t>(n));
    (void)BIO_reset(wbio_);
  }

  SSL* ssl_;
  BIO* rbio_ = nullptr;
  BIO* wbio_ = nullptr;
};

}  // namespace

bool EngineAvailable() { return SharedContext() != nullptr; }

std::unique_ptr<Engine> NewClientEngine(const char* serverName, TlsFailure* failure,
                                        std::string* text) {
  SSL_CTX* ctx = SharedContext();
  SSL* ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
  if (ssl == nullptr) {
    *failure = TlsFailure::kUnavailable;
    *text = QueuedError("OpenSSL could not set up a client context");
    return nullptr;
  }
  std::unique_ptr<OpenSslEngine> engine(new OpenSslEngine(ssl));
  if (!engine->Prepare(serverName)) {
    *failure = TlsFailure::kUnavailable;
    *text = QueuedError("OpenSSL refused the server name");
    return nullptr;
  }
  return engine;
}

}  // namespace tls
}  // namespace platform
