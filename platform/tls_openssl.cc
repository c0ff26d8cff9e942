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
    default: return TlsFailure::kUntrusted;
  }
}

class OpenSslEngine : public Engine {
 public:
  explicit OpenSslEngine(SSL* ssl) : ssl_(ssl) {}
  ~OpenSslEngine() override { SSL_free(ssl_); }  // frees the BIO

  // Sets up the BIO (the library reads the caller's strings in place and
  // writes onto them) and the name checks. False when the library refused.
  bool Prepare(const char* serverName) {
    BIO* bio = BIO_new(TheShared().pipe());
    if (bio == nullptr) return false;
    BIO_set_data(bio, &pipe_);
    SSL_set_bio(ssl_, bio, bio);  // one reference for both directions
    SSL_set_connect_state(ssl_);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, serverName) == 1) return true;
    ERR_clear_error();
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set_tlsext_host_name(ssl_, serverName) == 1 && SSL_set1_host(ssl_, serverName) == 1;
  }

  Step Handshake(std::string* in, std::string* out) override {
    Bind(in, out);
    int rc = SSL_do_handshake(ssl_);
    Unbind();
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
