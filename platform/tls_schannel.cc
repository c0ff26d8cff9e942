// The TLS engine on Schannel through SSPI (secur32), with the certificate
// checks done here after the handshake: the chain is built against the
// system's stores (crypt32) and judged by the SSL chain policy with the
// server name, and again by our own rules for the chain's status, the
// names and the negotiated suite. TLS 1.2 only is enabled (the credential form that works on
// every Windows version and under Wine offers no later version).
#define SECURITY_WIN32
// clang-format off
#include <winsock.h>
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/tls_engine.h"

// The elliptic-curve key exchanges (defined from Vista on).
#ifndef CALG_ECDH
#define CALG_ECDH 0xAA05
#endif
#ifndef CALG_ECDH_EPHEM
#define CALG_ECDH_EPHEM 0xAE06
#endif

#ifndef SECURITY_FLAG_IGNORE_CERT_CN_INVALID
// Fallback for SDK headers that do not define the flag; JudgeChain needs it when the server is
// given as an IPv4 address.
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000
#endif

namespace platform {
namespace tls {
namespace {

// The chain statuses that do not refuse a chain: we ask for no revocation
// check, so its status is unknown. Every other error flag does, whatever the
// SSL policy says (some systems' policy passes a chain with a non-CA
// issuer, a broken name constraint or no root at all).
constexpr DWORD kTolerated = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

// ISC_REQ_ALLOCATE_MEMORY makes Schannel allocate each output token, which is why Initialize frees
// it. ISC_REQ_MANUAL_CRED_VALIDATION repeats the choice made in AcquireCredentials, and
// ISC_REQ_EXTENDED_ERROR lets a failed call still hand back an alert to send.
constexpr ULONG kRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                           ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                           ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;

// Appends the status as eight hex digits, so CERT_E_CN_NO_MATCH reads "certificate is for another
// name (status 0x800B010F)". Longer texts are cut to the 95 characters that fit.
std::string StatusText(const char* what, long status) {
  char text[96];
  std::snprintf(text, sizeof text, "%s (status 0x%08lX)", what, static_cast<unsigned long>(status));
  return text;
}

// Fills *handle only when it returns true; the caller then owns it and must release it with
// FreeCredentialsHandle.
bool AcquireCredentials(CredHandle* handle) {
  SCHANNEL_CRED cred;
  std::memset(&cred, 0, sizeof cred);
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
  // With manual validation Schannel accepts whatever certificate arrives, so a completed handshake
  // proves nothing about the server until CheckCertificate has run. The second flag stops Schannel
  // from picking a client certificate by itself.
  cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  TimeStamp expiry;
  SECURITY_STATUS status =
      AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                nullptr, &cred, nullptr, nullptr, handle, &expiry);
  return status == SEC_E_OK;
}

std::wstring Wide(const char* text) {
  // The length -1 makes the count include the terminating zero: "ab" gives 3. Building the result
  // from the buffer's pointer drops that zero again.
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::vector<wchar_t> buffer(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, text, -1, buffer.data(), n);
  return std::wstring(buffer.data());
}

// Reduces a policy error to the kind of failure the caller sees. Whatever is neither a validity
// period nor a name problem counts as untrusted, so an unfamiliar code still rejects the
// certificate.
TlsFailure PolicyFailure(DWORD error) {
  switch (error) {
    case static_cast<DWORD>(CERT_E_EXPIRED):
    case static_cast<DWORD>(CERT_E_VALIDITYPERIODNESTING): return TlsFailure::kExpired;
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH): return TlsFailure::kNameMismatch;
    default: return TlsFailure::kUntrusted;
  }
}

const char* PolicyText(DWORD error) {
  switch (error) {
    case static_cast<DWORD>(CERT_E_EXPIRED): return "certificate has expired";
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH): return "certificate is for another name";
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
      return "certificate chain ends at an untrusted root";
    case static_cast<DWORD>(CERT_E_CHAINING):
      return "certificate chain does not reach a trusted root";
    default: return "certificate rejected by the SSL chain policy";
  }
}

const char* ChainFaultText(DWORD faults, DWORD error) {
  if (faults & (CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_UNTRUSTED_ROOT |
                CERT_TRUST_IS_PARTIAL_CHAIN))
    return PolicyText(error);
  if (faults & CERT_TRUST_INVALID_BASIC_CONSTRAINTS) return "an issuing certificate is not a CA";
  if (faults & (CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT |
                CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT |
                CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT |
                CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT))
    return "a name is outside an issuer's name constraints";
  if (faults & CERT_TRUST_IS_REVOKED) return "a certificate of the chain is revoked";
  if (faults & (CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_HAS_WEAK_SIGNATURE))
    return "a signature of the chain is not valid or too weak";
  if (faults & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return "the certificate is not for TLS servers";
  return "the certificate chain has a fault";
}

// The ASCII text of a wide DNS name; "" when it holds anything else.
std::string Ascii(const wchar_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) {
    if (*text < 0x21 || *text > 0x7E) return std::string();
    out += static_cast<char>(*text);
  }
  return out;
}

// The certificate's subject alternative names.
CertificateNames NamesOf(PCCERT_CONTEXT certificate) {
  CertificateNames names;
  PCERT_INFO info = certificate->pCertInfo;
  PCERT_EXTENSION extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  CERT_ALT_NAME_INFO* list = nullptr;
  DWORD size = 0;
  if (extension == nullptr ||
      !CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &list, &size))
    return names;
  names.hasAltNames = true;
  for (DWORD i = 0; i < list->cAltEntry; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = list->rgAltEntry[i];
    if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
      names.dns.push_back(Ascii(entry.pwszDNSName));
    } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
      names.addresses.push_back(std::string(reinterpret_cast<const char*>(entry.IPAddress.pbData),
                                            entry.IPAddress.cbData));
    }
  }
  LocalFree(list);
  return names;
}

// Whether a certificate below the root is signed with MD5 or SHA-1, or has
// an RSA key under 2,048 bits: the chain engine judges neither everywhere.
bool IsWeakCertificate(PCCERT_CONTEXT certificate) {
  static const char* const kWeakSignatures[] = {
      szOID_RSA_MD5RSA, szOID_RSA_SHA1RSA, szOID_ECDSA_SHA1, szOID_X957_SHA1DSA,
      szOID_RSA_MD2RSA, szOID_OIWSEC_sha1RSASign};
  const char* algorithm = certificate->pCertInfo->SignatureAlgorithm.pszObjId;
  for (const char* weak : kWeakSignatures) {
    if (algorithm != nullptr && std::strcmp(algorithm, weak) == 0) return true;
  }
  const CERT_PUBLIC_KEY_INFO& key = certificate->pCertInfo->SubjectPublicKeyInfo;
  return key.Algorithm.pszObjId != nullptr &&
         std::strcmp(key.Algorithm.pszObjId, szOID_RSA_RSA) == 0 &&
         CertGetPublicKeyLength(X509_ASN_ENCODING, const_cast<CERT_PUBLIC_KEY_INFO*>(&key)) < 2048;
}

// What the server's handshake messages of TLS 1.2, still in plain text,
// tell of its key exchange: Schannel does not report a DHE group's size
// everywhere (not under Wine), nor the hash the server signed its key
// exchange with, so both are read from its ServerKeyExchange.
class ServerFlight {
 public:
  void Feed(const char* data, size_t length) {
    if (done_) return;
    records_.append(data, length);
    while (!done_ && records_.size() >= 5) {
      size_t fragment = static_cast<size_t>(Byte(records_, 3)) << 8 | Byte(records_, 4);
      if (records_.size() < 5 + fragment) break;
      if (records_[0] == kChangeCipherSpec) done_ = true;  // encrypted from here on
      if (records_[0] == kHandshake) handshake_.append(records_, 5, fragment);
      records_.erase(0, 5 + fragment);
    }
    while (handshake_.size() >= 4) {
      size_t body = static_cast<size_t>(Byte(handshake_, 1)) << 16 |
                    static_cast<size_t>(Byte(handshake_, 2)) << 8 | Byte(handshake_, 3);
      if (handshake_.size() < 4 + body) break;
      if (handshake_[0] == kServerKeyExchange) keyExchange_ = handshake_.substr(4, body);
      handshake_.erase(0, 4 + body);
    }
    if (done_) {
      records_.clear();
      handshake_.clear();
    }
  }
  // The bit length of the DHE prime the server sent, 0 when none was seen.
  unsigned long DhPrimeBits() const {
    const std::string& k = keyExchange_;
    if (k.size() < 2) return 0;
    size_t length = static_cast<size_t>(Byte(k, 0)) << 8 | Byte(k, 1);
    if (k.size() < 2 + length) return 0;
    size_t i = 2;
    while (i < 2 + length && k[i] == 0) ++i;
    if (i == 2 + length) return 0;
    unsigned top = Byte(k, i);
    unsigned long bits = static_cast<unsigned long>(2 + length - i - 1) * 8;
    while (top != 0) {
      ++bits;
      top >>= 1;
    }
    return bits;
  }

  // Whether the server signed its key exchange with MD5 or SHA-1: the
  // SignatureAndHashAlgorithm after the DHE parameters (p, g, Ys) or the
  // ECDHE ones (named curve, point).
  bool SignedWithWeakHash(bool dhe) const {
    const std::string& k = keyExchange_;
    size_t at = 0;
    if (dhe) {
      for (int field = 0; field < 3; ++field) {
        if (k.size() < at + 2) return false;
        at += 2 + (static_cast<size_t>(Byte(k, at)) << 8 | Byte(k, at + 1));
      }
    } else {
      if (k.size() < 4 || Byte(k, 0) != 3) return false;  // named_curve
      at = 4 + Byte(k, 3);
    }
    if (k.size() < at + 2) return false;
    unsigned hash = Byte(k, at);
    return hash == 1 || hash == 2;  // md5, sha1
  }

 private:
  static constexpr char kChangeCipherSpec = 20;
  static constexpr char kHandshake = 22;
  static constexpr char kServerKeyExchange = 12;

  static unsigned Byte(const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); }

  std::string records_;    // the peer's bytes not yet whole records
  std::string handshake_;  // handshake message bytes not yet whole messages
  std::string keyExchange_;  // the ServerKeyExchange message's body
  bool done_ = false;
};

// The negotiated suite against the policy: forward-secret key exchange
// (ECDHE, or DHE of 2,048 bits or more), a cipher of 128 bits or more that
// is not RC4, DES or 3DES, and no MD5 or SHA-1 record MAC. nullptr when it
// holds, else the reason.
// `dhBits` is the DHE group's size.
const char* WeakSuite(const SecPkgContext_ConnectionInfo& info, unsigned long dhBits) {
  bool exchange = info.aiExch == CALG_ECDH_EPHEM || info.aiExch == CALG_ECDH ||
                  (info.aiExch == CALG_DH_EPHEM && dhBits >= 2048);
  if (!exchange) return "the server's key exchange is not forward-secret or too small";
  if (info.aiCipher == CALG_RC4 || info.aiCipher == CALG_DES || info.aiCipher == CALG_3DES ||
      info.aiCipher == CALG_RC2 || info.dwCipherStrength < 128)
    return "the server's cipher is too weak";
  if (info.aiHash == CALG_MD5 || info.aiHash == CALG_SHA1)
    return "the server's cipher suite uses an MD5 or SHA-1 MAC";
  return nullptr;
}

// Whether `in` starts like a TLS record (content type, major version 3):
// Schannel would otherwise wait for the rest of a "record" of any text.
bool LooksLikeTls(const std::string& in) {
  // Too little input is not a refusal: nothing at all passes, and a single byte is judged by its
  // type alone. An answer starting with "HTTP" fails at once, since 'H' is 72 and the record types
  // accepted are 20 to 23.
  if (in.empty()) return true;
  unsigned char type = static_cast<unsigned char>(in[0]);
  if (type < 20 || type > 23) return false;
  return in.size() < 2 || in[1] == 3;
}

constexpr char kAlertRecord = 21;

// Adds up the plaintext DecryptMessage reported. It is meaningful only after that call, which
// rewrites the buffer types; before it the first buffer still describes the encrypted input.
ULONG DataSize(const SecBuffer (&buffers)[4]) {
  ULONG n = 0;
  for (const SecBuffer& b : buffers) {
    if (b.BufferType == SECBUFFER_DATA) n += b.cbBuffer;
  }
  return n;
}

class SchannelEngine : public Engine {
 public:
  SchannelEngine(const CredHandle& credentials, const PeerName& peer)
      : credentials_(credentials), peer_(peer) {}
  ~SchannelEngine() override {
    if (haveContext_) DeleteSecurityContext(&context_);
    FreeCredentialsHandle(&credentials_);
  }

  Step Handshake(std::string* in, std::string* out) override {
    for (;;) {
      SecBuffer input[2] = {{static_cast<ULONG>(in->size()), SECBUFFER_TOKEN, &(*in)[0]},
                            {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc inputDesc = {SECBUFFER_VERSION, 2, input};
      if (haveContext_ && in->empty()) return Step::kMore;
      if (!LooksLikeTls(*in)) return Fail(TlsFailure::kHandshake, "the server's answer is not TLS");
      if (in->size() > fed_) {
        flight_.Feed(in->data() + fed_, in->size() - fed_);
        fed_ = in->size();
      }
      SECURITY_STATUS status = Initialize(haveContext_ ? &inputDesc : nullptr, out);
      if (status == SEC_E_INCOMPLETE_MESSAGE) return Step::kMore;
      // A request for a client certificate: go on without one, once.
      if (status == SEC_I_INCOMPLETE_CREDENTIALS && haveContext_ && !askedForCredentials_) {
        askedForCredentials_ = true;
        continue;
      }
      if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED)
        return Fail(TlsFailure::kHandshake, StatusText("the TLS handshake failed", status));
      if (input[1].BufferType == SECBUFFER_EXTRA && input[1].cbBuffer > 0) {
        fed_ = input[1].cbBuffer;
        in->erase(0, in->size() - input[1].cbBuffer);
      } else if (haveContext_) {
        fed_ = 0;
        in->clear();
      }
      haveContext_ = true;
      if (status == SEC_E_OK) return Finish();
      if (status == SEC_I_CONTINUE_NEEDED && in->empty()) return Step::kMore;
    }
  }

  // Appends the plaintext of every complete record to *plain and erases the consumed bytes from
  // *in, leaving an unfinished record for the next call. Plaintext found before a close or a
  // failure is still delivered, so the caller should look at *plain whatever the step says.
  Step Decrypt(std::string* in, std::string* plain, std::string* /*out*/) override {
    size_t used = 0;
    Step step = Step::kDone;
    while (used < in->size()) {
      SecBuffer buffers[4] = {{static_cast<ULONG>(in->size() - used), SECBUFFER_DATA, &(*in)[used]},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
      // An alert record after the handshake ends the session: Windows
      // reports close_notify as SEC_I_CONTEXT_EXPIRED, Wine as an empty record.
      bool alert = (*in)[used] == kAlertRecord;
      // Decryption happens in place: the data buffer afterwards points into *in, and the buffer
      // types are rewritten. That is why the record type is read before this call and *in is not
      // erased until the plaintext has been copied.
      SECURITY_STATUS status = DecryptMessage(&context_, &desc, 0, nullptr);
      if (status == SEC_E_INCOMPLETE_MESSAGE) break;
      if (status == SEC_I_CONTEXT_EXPIRED ||
          (status == SEC_E_OK && alert && DataSize(buffers) == 0)) {
        // Anything after the closing alert is dropped along with it.
        used = in->size();
        step = Step::kClosed;
        break;
      }
      if (status != SEC_E_OK) {
        step = Fail(TlsFailure::kHandshake,
                    status == SEC_I_RENEGOTIATE
                        ? std::string("the server asked for a renegotiation")
                        : StatusText("the server sent a damaged record", status));
        break;
      }
      size_t extra = 0;
      for (SecBuffer& b : buffers) {
        if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0)
          plain->append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
        else if (b.BufferType == SECBUFFER_EXTRA)
          extra = b.cbBuffer;
      }
      // The extra bytes are the tail of the input, so the next record starts that far from the
      // end. If 300 bytes held a record of 200, extra is 100 and used becomes 200.
      used = in->size() - extra;
    }
    in->erase(0, used);
    return step;
  }

  // Cuts the data into records of at most cbMaximumMessage bytes and appends them to *out. With a
  // maximum of 16384, 40000 bytes become pieces of 16384, 16384 and 7232. A length of zero writes
  // nothing and succeeds.
  bool Encrypt(const char* data, size_t length, std::string* out) override {
    while (length > 0) {
      size_t n = length < sizes_.cbMaximumMessage ? length : sizes_.cbMaximumMessage;
      size_t start = out->size();
      // Room for header, data and trailer in one stretch, since EncryptMessage encrypts in place.
      // The resize may move the string, so the pointer is taken after it.
      out->resize(start + sizes_.cbHeader + n + sizes_.cbTrailer);
      char* p = &(*out)[start];
      std::memcpy(p + sizes_.cbHeader, data, n);
      SecBuffer buffers[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, p},
                              {static_cast<ULONG>(n), SECBUFFER_DATA, p + sizes_.cbHeader},
                              {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, p + sizes_.cbHeader + n},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc = {SECBUFFER_VERSION, 4, buffers};
      SECURITY_STATUS status = EncryptMessage(&context_, 0, &desc, 0);
      if (status != SEC_E_OK) {
        // Removes the half-built record; complete records from earlier rounds stay in *out.
        out->resize(start);
        Fail(TlsFailure::kHandshake, StatusText("the session cannot send", status));
        return false;
      }
      // The trailer can turn out shorter than the reserved maximum, so the string is trimmed to
      // the sizes EncryptMessage reported.
      out->resize(start + buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
      data += n;
      length -= n;
    }
    return true;
  }

  // Two steps: the control token puts the context into shutdown, and the following Initialize call
  // then produces the close_notify record in *out. It needs a context, so a handshake must have
  // begun.
  void CloseNotify(std::string* out) override {
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer token = {sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc desc = {SECBUFFER_VERSION, 1, &token};
    if (ApplyControlToken(&context_, &desc) != SEC_E_OK) return;
    Initialize(nullptr, out);
  }

 private:
  // One InitializeSecurityContext call; its output token goes onto *out.
  SECURITY_STATUS Initialize(SecBufferDesc* input, std::string* out) {
    SecBuffer output = {0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outputDesc = {SECBUFFER_VERSION, 1, &output};
    ULONG attributes = 0;
    TimeStamp expiry;
    // The target name goes out as SNI: a host name only.
    char* target = peer_.isAddress ? nullptr : const_cast<char*>(peer_.host.c_str());
    SECURITY_STATUS status = InitializeSecurityContextA(
        &credentials_, haveContext_ ? &context_ : nullptr, target,
        kRequest, 0, 0, input, 0, haveContext_ ? nullptr : &context_, &outputDesc, &attributes,
        &expiry);
    if (output.pvBuffer != nullptr) {
      if (output.cbBuffer > 0)
        out->append(static_cast<const char*>(output.pvBuffer), output.cbBuffer);
      FreeContextBuffer(output.pvBuffer);
    }
    return status;
  }

  // After the handshake: the certificate checks, the suite, then the record
  // sizes.
  Step Finish() {
    Step checked = CheckCertificate();
    if (checked != Step::kDone) return checked;
    SecPkgContext_ConnectionInfo info;
    std::memset(&info, 0, sizeof info);
    SECURITY_STATUS queried = QueryContextAttributesA(&context_, SECPKG_ATTR_CONNECTION_INFO, &info);
    if (queried != SEC_E_OK)
      return Fail(TlsFailure::kHandshake, StatusText("no suite from Schannel", queried));
    unsigned long exchangeBits = info.dwExchStrength;
    if (info.aiExch == CALG_DH_EPHEM && exchangeBits == 0) exchangeBits = flight_.DhPrimeBits();
    if ((info.aiExch == CALG_DH_EPHEM || info.aiExch == CALG_ECDH_EPHEM ||
         info.aiExch == CALG_ECDH) &&
        flight_.SignedWithWeakHash(info.aiExch == CALG_DH_EPHEM))
      return Fail(TlsFailure::kWeak, "the server signed its key exchange with MD5 or SHA-1");
    if (const char* weak = WeakSuite(info, exchangeBits)) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "%s (key exchange 0x%04X of %lu bits, cipher 0x%04X of %lu bits, MAC 0x%04X)",
                    weak, static_cast<unsigned>(info.aiExch), exchangeBits,
                    static_cast<unsigned>(info.aiCipher),
                    static_cast<unsigned long>(info.dwCipherStrength),
                    static_cast<unsigned>(info.aiHash));
      return Fail(TlsFailure::kWeak, text);
    }
    SECURITY_STATUS status = QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
    if (status != SEC_E_OK || sizes_.cbMaximumMessage == 0)
      return Fail(TlsFailure::kHandshake, StatusText("no record sizes from Schannel", status));
    return Step::kDone;
  }

  Step CheckCertificate() {
    PCCERT_CONTEXT certificate = nullptr;
    SECURITY_STATUS status =
        QueryContextAttributesA(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
    if (status != SEC_E_OK || certificate == nullptr)
      return Fail(TlsFailure::kUntrusted, StatusText("the server sent no certificate", status));
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chainPara;
    std::memset(&chainPara, 0, sizeof chainPara);
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The certificate's own store holds the other certificates the server sent, so intermediates
    // missing from the system's stores can still be found.
    BOOL built = CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore,
                                         &chainPara, 0, nullptr, &chain);
    Step step =
        built && chain != nullptr
            ? JudgeChain(chain, certificate)
            : Fail(TlsFailure::kUntrusted, StatusText("no certificate chain", GetLastError()));
    // Both are released only here because JudgeChain reads them; its result holds no reference to
    // either.
    if (chain != nullptr) CertFreeCertificateChain(chain);
    CertFreeCertificateContext(certificate);
    return step;
  }

  // Every error flag of the chain's status refuses it; then the SSL chain
  // policy with the server name (an address is left to our own check);
  // then our own checks: weak certificates below the root, and the names.
  Step JudgeChain(PCCERT_CHAIN_CONTEXT chain, PCCERT_CONTEXT certificate) {
    DWORD faults = chain->TrustStatus.dwErrorStatus & ~kTolerated;
    if (faults != 0) {
      DWORD error = static_cast<DWORD>((faults & CERT_TRUST_IS_NOT_TIME_VALID)  ? CERT_E_EXPIRED
                                       : (faults & CERT_TRUST_IS_PARTIAL_CHAIN) ? CERT_E_CHAINING
                                                                                : CERT_E_UNTRUSTEDROOT);
      char text[120];
      std::snprintf(text, sizeof text, "%s (chain status 0x%08lX)", ChainFaultText(faults, error),
                    static_cast<unsigned long>(chain->TrustStatus.dwErrorStatus));
      return Fail(PolicyFailure(error), text);
    }

    std::wstring name = Wide(peer_.host.c_str());
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA extra;
    std::memset(&extra, 0, sizeof extra);
    extra.cbSize = sizeof extra;
    extra.dwAuthType = AUTHTYPE_SERVER;
    extra.pwszServerName = &name[0];
    if (peer_.isAddress) extra.fdwChecks = SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    CERT_CHAIN_POLICY_PARA policy;
    std::memset(&policy, 0, sizeof policy);
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &extra;
    CERT_CHAIN_POLICY_STATUS verdict;
    std::memset(&verdict, 0, sizeof verdict);
    verdict.cbSize = sizeof verdict;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict))
      return Fail(TlsFailure::kUntrusted, StatusText("no chain policy verdict", GetLastError()));
    DWORD error = verdict.dwError;
    if (error != 0)
      return Fail(PolicyFailure(error), StatusText(PolicyText(error), static_cast<long>(error)));

    if (chain->cChain > 0) {
      const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
      for (DWORD i = 0; i + 1 < simple->cElement; ++i) {
        if (IsWeakCertificate(simple->rgpElement[i]->pCertContext))
          return Fail(TlsFailure::kWeak,
                      "a certificate is signed with MD5 or SHA-1 or has an RSA key under 2048 bits");
      }
    }
    const char* mismatch = CheckCertificateNames(peer_, NamesOf(certificate));
    if (mismatch != nullptr) return Fail(TlsFailure::kNameMismatch, mismatch);
    return Step::kDone;
  }

  CredHandle credentials_;
  CtxtHandle context_;
  bool haveContext_ = false;
  bool askedForCredentials_ = false;
  PeerName peer_;
  ServerFlight flight_;
  size_t fed_ = 0;  // bytes at the front of the handshake input already given to flight_
  // Filled by Finish and used by Encrypt to lay out each record.
  SecPkgContext_StreamSizes sizes_ = {};
};

}  // namespace

// Tries to obtain the same credentials a real engine would need and releases them at once.
bool EngineAvailable() {
  CredHandle handle;
  if (!AcquireCredentials(&handle)) return false;
  FreeCredentialsHandle(&handle);
  return true;
}

std::unique_ptr<Engine> NewClientEngine(const PeerName& peer, TlsFailure* failure,
                                        std::string* text) {
  CredHandle credentials;
  if (!AcquireCredentials(&credentials)) {
    *failure = TlsFailure::kUnavailable;
    *text = "Schannel offers no TLS 1.2 client credentials";
    return nullptr;
  }
  return std::unique_ptr<Engine>(new SchannelEngine(credentials, peer));
}

}  // namespace tls
}  // namespace platform
