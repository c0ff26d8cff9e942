// The TLS engine on Schannel through SSPI (secur32), with the certificate
// checks done here after the handshake: the chain is built against the
// system's stores (crypt32) and judged by the SSL chain policy with the
// server name. TLS 1.2 only is enabled (the credential form that works on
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

#ifndef SECURITY_FLAG_IGNORE_CERT_CN_INVALID
// Fallback for SDK headers that do not define the flag; JudgeChain needs it when the server is
// given as an IPv4 address.
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000
#endif

namespace platform {
namespace tls {
namespace {

// Chain faults that reject a certificate whatever the policy said: some
// systems' SSL policy passes a chain that stops short of a root.
constexpr DWORD kChainFaults =
    CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_SIGNATURE_VALID |
    CERT_TRUST_IS_NOT_VALID_FOR_USAGE | CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_CYCLIC |
    CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_EXPLICIT_DISTRUST;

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

// The four bytes of a dotted IPv4 address, or false for a host name.
bool ParseIpv4(const char* text, BYTE address[4]) {
  for (int i = 0; i < 4; ++i) {
    unsigned value = 0;
    int digits = 0;
    // Stopping after four digits keeps the value from overflowing on a long digit string; "1234"
    // is then refused for exceeding 255.
    while (*text >= '0' && *text <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(*text++ - '0');
      ++digits;
    }
    if (digits == 0 || value > 255 || *text != (i < 3 ? '.' : '\0')) return false;
    address[i] = static_cast<BYTE>(value);
    if (i < 3) ++text;
  }
  return true;
}

// Whether the certificate names `address` among its subject alternative
// names. The SSL chain policy matches DNS names only on some systems, so
// addresses are matched here.
bool CertificateNamesAddress(PCCERT_CONTEXT certificate, const BYTE address[4]) {
  PCERT_INFO info = certificate->pCertInfo;
  PCERT_EXTENSION extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  // CRYPT_DECODE_ALLOC_FLAG has the decoder allocate the whole structure in one block, entries
  // included, so the single LocalFree below releases it and no entry may be used afterwards.
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                           &size))
    return false;
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    // The length is tested before the bytes are compared, as an IPv6 entry has the same choice
    // value but holds 16 bytes.
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4 &&
            std::memcmp(entry.IPAddress.pbData, address, 4) == 0;
  }
  LocalFree(names);
  return found;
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

// One client session. Handshake has to return kDone before Encrypt or Decrypt is used, because its
// last step checks the certificate and fills sizes_. The engine takes over the credentials handle
// it is given and releases it together with the context, so the creator must not free that handle.
class SchannelEngine : public Engine {
 public:
  SchannelEngine(const CredHandle& credentials, const char* serverName)
      : credentials_(credentials), serverName_(serverName) {}
  ~SchannelEngine() override {
    // context_ holds no handle until the first successful Initialize, hence the test. The context
    // goes before the credentials it was made from.
    if (haveContext_) DeleteSecurityContext(&context_);
    FreeCredentialsHandle(&credentials_);
  }

  // Feeds the server's bytes to Schannel and collects the replies in *out, looping as long as a
  // step leaves input to work on. kMore asks the caller to send *out and come back with more bytes
  // appended to *in. The very first call needs no input, because the client speaks first.
  Step Handshake(std::string* in, std::string* out) override {
    for (;;) {
      SecBuffer input[2] = {{static_cast<ULONG>(in->size()), SECBUFFER_TOKEN, &(*in)[0]},
                            {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc inputDesc = {SECBUFFER_VERSION, 2, input};
      // Without new bytes there is nothing to continue with; only the opening call may go on with
      // an empty *in.
      if (haveContext_ && in->empty()) return Step::kMore;
      if (!LooksLikeTls(*in)) return Fail(TlsFailure::kHandshake, "the server's answer is not TLS");
      SECURITY_STATUS status = Initialize(haveContext_ ? &inputDesc : nullptr, out);
      // A partial record stays in *in untouched, because Schannel wants it again from its first
      // byte once the rest has arrived.
      if (status == SEC_E_INCOMPLETE_MESSAGE) return Step::kMore;
      // A request for a client certificate: go on without one, once.
      if (status == SEC_I_INCOMPLETE_CREDENTIALS && haveContext_ && !askedForCredentials_) {
        // The same input is presented again, as it has not been erased yet. The flag limits this
        // to one repeat, so a second such status ends in the failure below instead of looping.
        askedForCredentials_ = true;
        continue;
      }
      if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED)
        return Fail(TlsFailure::kHandshake, StatusText("the TLS handshake failed", status));
      // SECBUFFER_EXTRA counts the unused bytes at the end of the input. With 500 bytes given and
      // 120 extra, the first 380 are erased and the loop continues with the rest. After the final
      // step such bytes stay in *in for Decrypt.
      if (input[1].BufferType == SECBUFFER_EXTRA && input[1].cbBuffer > 0)
        in->erase(0, in->size() - input[1].cbBuffer);
      else if (haveContext_)
        in->clear();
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
    // The first call passes no context and receives the new one in context_; later calls pass
    // context_ in and update it. Handshake sets haveContext_ only after this call has succeeded.
    SECURITY_STATUS status = InitializeSecurityContextA(
        &credentials_, haveContext_ ? &context_ : nullptr, const_cast<char*>(serverName_.c_str()),
        kRequest, 0, 0, input, 0, haveContext_ ? nullptr : &context_, &outputDesc, &attributes,
        &expiry);
    // The token is taken whatever the status is, so an alert produced by a failed handshake still
    // reaches the server.
    if (output.pvBuffer != nullptr) {
      if (output.cbBuffer > 0)
        out->append(static_cast<const char*>(output.pvBuffer), output.cbBuffer);
      FreeContextBuffer(output.pvBuffer);
    }
    return status;
  }

  // After the handshake: the certificate checks, then the record sizes.
  Step Finish() {
    Step checked = CheckCertificate();
    if (checked != Step::kDone) return checked;
    SECURITY_STATUS status = QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
    // A maximum of zero would keep Encrypt looping forever with empty pieces, so it is refused
    // here.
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

  // The SSL chain policy with the server name; an address is matched
  // against the certificate's addresses once the chain is sound.
  Step JudgeChain(PCCERT_CHAIN_CONTEXT chain, PCCERT_CONTEXT certificate) {
    BYTE address[4];
    bool isAddress = ParseIpv4(serverName_.c_str(), address);

    std::wstring name = Wide(serverName_.c_str());
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA extra;
    std::memset(&extra, 0, sizeof extra);
    extra.cbSize = sizeof extra;
    extra.dwAuthType = AUTHTYPE_SERVER;
    extra.pwszServerName = &name[0];
    // Turns off the policy's name comparison for an address; the CertificateNamesAddress test
    // further down takes its place.
    if (isAddress) extra.fdwChecks = SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    CERT_CHAIN_POLICY_PARA policy;
    std::memset(&policy, 0, sizeof policy);
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &extra;
    CERT_CHAIN_POLICY_STATUS verdict;
    std::memset(&verdict, 0, sizeof verdict);
    verdict.cbSize = sizeof verdict;
    // The return value says only whether the policy could be evaluated; the judgement itself is in
    // verdict.dwError.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &verdict))
      return Fail(TlsFailure::kUntrusted, StatusText("no chain policy verdict", GetLastError()));
    DWORD error = verdict.dwError;
    DWORD faults = chain->TrustStatus.dwErrorStatus & kChainFaults;
    // The policy's own error takes precedence. Among several chain faults an expired date is
    // reported first, then an incomplete chain, and the rest count as an untrusted root: expired
    // plus partial gives CERT_E_EXPIRED and so kExpired.
    if (error == 0 && faults != 0)
      error = static_cast<DWORD>((faults & CERT_TRUST_IS_NOT_TIME_VALID)  ? CERT_E_EXPIRED
                                 : (faults & CERT_TRUST_IS_PARTIAL_CHAIN) ? CERT_E_CHAINING
                                                                          : CERT_E_UNTRUSTEDROOT);
    if (error == 0 && isAddress && !CertificateNamesAddress(certificate, address))
      error = static_cast<DWORD>(CERT_E_CN_NO_MATCH);
    if (error != 0)
      return Fail(PolicyFailure(error), StatusText(PolicyText(error), static_cast<long>(error)));
    return Step::kDone;
  }

  CredHandle credentials_;
  CtxtHandle context_;
  bool haveContext_ = false;
  bool askedForCredentials_ = false;
  std::string serverName_;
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

// On failure returns null with *failure and *text set; on success leaves both alone. No connection
// is made here, and serverName must not be null, as it is copied into a string.
std::unique_ptr<Engine> NewClientEngine(const char* serverName, TlsFailure* failure,
                                        std::string* text) {
  CredHandle credentials;
  if (!AcquireCredentials(&credentials)) {
    *failure = TlsFailure::kUnavailable;
    *text = "Schannel offers no TLS 1.2 client credentials";
    return nullptr;
  }
  return std::unique_ptr<Engine>(new SchannelEngine(credentials, serverName));
}

}  // namespace tls
}  // namespace platform
