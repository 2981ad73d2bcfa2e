// TLS on Windows: Schannel over memory buffers.
#include "platform/win32/tls_schannel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/win32/windows_api.h"
// After windows.h:
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include "base/failure.h"
#include "platform/win32/system_error.h"
#include "platform/win32/wide_text.h"

namespace {

// Two of these flags have a counterpart elsewhere: ALLOCATE_MEMORY makes Schannel allocate the
// output tokens, which ContextBuffer frees, and MANUAL_CRED_VALIDATION leaves the certificate to
// CheckCertificate.
constexpr unsigned long kContextFlags =
    ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
    ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
    ISC_REQ_MANUAL_CRED_VALIDATION;

// The process's client credentials: no certificate of its own, TLS 1.2 or
// later, and no automatic check of the server's certificate (it is checked
// after the handshake, with the name the caller gives).
CredHandle* ClientCredentials() {
  static CredHandle handle;
  // The static initializer runs once, at the first session, even if several threads arrive
  // together. A failure is kept as well: later calls throw again without a new attempt.
  static const SECURITY_STATUS status = [] {
    SCHANNEL_CRED cred{};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS |
                   SCH_USE_STRONG_CRYPTO;
    // Schannels that do not know TLS 1.3 refuse to be asked for it.
    SECURITY_STATUS made = SEC_E_ALGORITHM_MISMATCH;
    // Tries TLS 1.2 with 1.3 first, then 1.2 alone; the first success ends the loop, and if both
    // fail the second status is the one reported.
    for (DWORD protocols :
         {DWORD{SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT},
          DWORD{SP_PROT_TLS1_2_CLIENT}}) {
      cred.grbitEnabledProtocols = protocols;
      TimeStamp expiry;
      made = AcquireCredentialsHandleW(
          nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
          nullptr, &cred, nullptr, nullptr, &handle, &expiry);
      if (made == SEC_E_OK) break;
    }
    return made;
  }();
  if (status != SEC_E_OK)
    throw Failure(ErrorKind::kOther,
                  "TLS cannot be set up: " + SystemErrorText(status), "tls");
  return &handle;
}

// Frees what Schannel allocated for an output buffer.
struct ContextBuffer {
  // Runs at the end of each handshake step and also when the step throws, so the token must be
  // copied out before that.
  ~ContextBuffer() {
    if (buffer.pvBuffer) FreeContextBuffer(buffer.pvBuffer);
  }
  SecBuffer buffer{0, SECBUFFER_TOKEN, nullptr};
};

// One client connection's TLS state, with no socket of its own: the caller passes in the bytes it
// received and sends what is put in to_send. Handshake is called until it returns true, and only
// then may Seal and Open be used. Both Handshake and Open collect input in incoming_, so that
// messages and records may arrive in pieces of any size.
class SchannelSession : public TlsSession {
 public:
  explicit SchannelSession(const std::string& server_name)
      : credentials_(ClientCredentials()),
        name_(server_name),
        wide_name_(Utf8ToWide(server_name)) {}
  ~SchannelSession() override {
    // Before the first successful step there is no context to delete.
    if (started_) DeleteSecurityContext(&context_);
  }
  SchannelSession(const SchannelSession&) = delete;
  SchannelSession& operator=(const SchannelSession&) = delete;

  // Returns false when it needs more bytes from the server and true once the handshake is complete
  // and the certificate has passed. Whatever is in to_send has to be sent in either case, or the
  // server never gets its next message. The first call needs no received bytes, as the client
  // speaks first.
  bool Handshake(std::string_view received, std::string& to_send) override {
    incoming_.append(received);
    for (;;) {
      // Built anew in each pass, since the buffer shrinks between passes. Schannel uses the
      // second, empty entry to report bytes it did not consume.
      SecBuffer in[2] = {{static_cast<unsigned long>(incoming_.size()),
                          SECBUFFER_TOKEN, incoming_.data()},
                         {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
      ContextBuffer out;
      SecBufferDesc out_desc{SECBUFFER_VERSION, 1, &out.buffer};
      unsigned long attributes = 0;
      // The first call passes neither context nor input and creates context_; later calls pass the
      // same context back and update it. The name goes along so that Schannel can tell the server
      // which host is meant.
      const SECURITY_STATUS status = InitializeSecurityContextW(
          credentials_, started_ ? &context_ : nullptr, wide_name_.data(),
          kContextFlags, 0, 0, started_ ? &in_desc : nullptr, 0, &context_,
          &out_desc, &attributes, nullptr);
      // Part of a message is missing. incoming_ stays whole, and the next call appends to it and
      // tries again.
      if (status == SEC_E_INCOMPLETE_MESSAGE) return false;
      if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED &&
          status != SEC_I_INCOMPLETE_CREDENTIALS)
        throw Failure(status == SEC_E_INSUFFICIENT_MEMORY
                          ? ErrorKind::kOutOfMemory
                          : ErrorKind::kDamaged,
                      "The TLS handshake failed: " + SystemErrorText(status),
                      "tls", name_);
      started_ = true;
      if (out.buffer.pvBuffer)
        to_send.append(static_cast<const char*>(out.buffer.pvBuffer),
                       out.buffer.cbBuffer);
      // What the step did not use belongs to the next step, or, at the end
      // of the handshake, to the first records.
      if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0)
        incoming_.erase(0, incoming_.size() - in[1].cbBuffer);
      else if (status != SEC_I_INCOMPLETE_CREDENTIALS)
        incoming_.clear();
      if (status == SEC_E_OK) break;
      // Bytes left over may already hold the next message, so the loop goes on with them before
      // asking for more.
      if (status == SEC_I_CONTINUE_NEEDED && incoming_.empty()) return false;
    }
    // Must pass before true is returned, because Schannel itself was told not to judge the
    // certificate.
    CheckCertificate();
    // The sizes exist only once the handshake is done; Seal lays out its records by them.
    const SECURITY_STATUS sized =
        QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
    if (sized != SEC_E_OK)
      throw Failure(ErrorKind::kDamaged,
                    "The TLS session failed: " + SystemErrorText(sized), "tls",
                    name_);
    return true;
  }

  // Cuts the text into records of at most cbMaximumMessage bytes and appends them encrypted. With
  // a maximum of 16384, 40000 bytes become records of 16384, 16384 and 7232. Empty input adds
  // nothing.
  void Seal(std::string_view plain, std::string& to_send) override {
    std::string record;
    while (!plain.empty()) {
      const std::size_t count =
          std::min<std::size_t>(plain.size(), sizes_.cbMaximumMessage);
      // Header, text and trailer lie next to each other in one block, as EncryptMessage works in
      // place and the result is appended in one piece.
      record.assign(sizes_.cbHeader + count + sizes_.cbTrailer, '\0');
      char* header = record.data();
      std::memcpy(header + sizes_.cbHeader, plain.data(), count);
      SecBuffer buffers[4] = {
          {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, header},
          {static_cast<unsigned long>(count), SECBUFFER_DATA,
           header + sizes_.cbHeader},
          {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER,
           header + sizes_.cbHeader + count},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = EncryptMessage(&context_, 0, &desc, 0);
      if (status != SEC_E_OK)
        throw Failure(ErrorKind::kDamaged,
                      "The TLS session failed: " + SystemErrorText(status),
                      "send", name_);
      // Uses the sizes EncryptMessage left in the buffers, since the trailer may turn out shorter
      // than the room set aside for it.
      to_send.append(header, buffers[0].cbBuffer + buffers[1].cbBuffer +
                                 buffers[2].cbBuffer);
      plain.remove_prefix(count);
    }
  }

  // Appends the text of every complete record to `plain` and keeps an incomplete one for the next
  // call. True means the session goes on, even if no text came out; false means the peer has
  // closed it. Text from records before the close is already in `plain` when false is returned.
  bool Open(std::string_view received, std::string& plain) override {
    if (closed_) return false;
    incoming_.append(received);
    // Records are opened where they lie; what is left is moved once.
    std::size_t start = 0;
    while (start < incoming_.size()) {
      // TLS 1.2 sends an alert, close_notify among them, in a record of
      // this type.
      const bool alert = static_cast<unsigned char>(incoming_[start]) == 21;
      // DecryptMessage takes the data in the first buffer and needs the three empty ones to
      // describe what it found: header, text, trailer and any bytes after the record.
      SecBuffer buffers[4] = {
          {static_cast<unsigned long>(incoming_.size() - start), SECBUFFER_DATA,
           incoming_.data() + start},
          {0, SECBUFFER_EMPTY, nullptr},
          {0, SECBUFFER_EMPTY, nullptr},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status =
          DecryptMessage(&context_, &desc, 0, nullptr);
      if (status == SEC_E_INCOMPLETE_MESSAGE) break;
      if (status == SEC_I_CONTEXT_EXPIRED) {
        closed_ = true;
        incoming_.clear();
        return false;
      }
      if (status == SEC_I_RENEGOTIATE)
        throw Failure(ErrorKind::kDamaged,
                      "The server asked for a new TLS handshake, which this "
                      "program does not take part in",
                      "receive", name_);
      if (status != SEC_E_OK)
        throw Failure(ErrorKind::kDamaged,
                      "The TLS session failed: " + SystemErrorText(status),
                      "receive", name_);
      std::size_t extra = 0;
      std::size_t opened = 0;
      // The types are looked up rather than assumed by position, because DecryptMessage rewrites
      // the entries.
      for (const SecBuffer& buffer : buffers) {
        if (buffer.BufferType == SECBUFFER_DATA && buffer.pvBuffer) {
          plain.append(static_cast<const char*>(buffer.pvBuffer),
                       buffer.cbBuffer);
          opened += buffer.cbBuffer;
        } else if (buffer.BufferType == SECBUFFER_EXTRA) {
          extra = buffer.cbBuffer;
        }
      }
      // Windows reports close_notify as SEC_I_CONTEXT_EXPIRED; Wine's
      // Schannel as an alert that opens to nothing. A fatal alert fails the
      // decryption, so an alert that opens without a failure is the peer's
      // close.
      if (alert && opened == 0) {
        closed_ = true;
        incoming_.clear();
        return false;
      }
      // What follows the record is counted from the end: with 300 bytes held and 180 extra, the
      // next record starts at 120. Without extra, start reaches the end and the loop stops.
      start = incoming_.size() - extra;
    }
    incoming_.erase(0, start);
    return true;
  }

 private:
  // Throws Failure (untrusted) unless the server's certificate chains to a
  // trusted root, is valid now, is meant for a server and names name_.
  void CheckCertificate() {
    const CERT_CONTEXT* certificate = nullptr;
    if (QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                &certificate) != SEC_E_OK ||
        !certificate)
      throw Failure(ErrorKind::kUntrusted,
                    "The server did not show a certificate", "tls", name_);
    // The usage list takes non-const char pointers, so the identifier is copied into a local
    // array.
    char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {server_auth};
    CERT_CHAIN_PARA chain_para{};
    chain_para.cbSize = sizeof chain_para;
    chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
    chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    const CERT_CHAIN_CONTEXT* chain = nullptr;
    // Null engine and null time mean the default engine and the current time. The certificate's
    // own store is passed as well, as it holds the intermediate certificates the server sent.
    const BOOL built = CertGetCertificateChain(nullptr, certificate, nullptr,
                                               certificate->hCertStore,
                                               &chain_para, 0, nullptr, &chain);
    // Saved at once, before freeing the certificate can change the last error.
    const DWORD build_error = built ? 0 : GetLastError();
    CertFreeCertificateContext(certificate);
    if (!built)
      throw Failure(ErrorKind::kUntrusted,
                    "The server's certificate cannot be checked: " +
                        SystemErrorText(build_error),
                    "tls", name_);

    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_para{};
    ssl_para.cbSize = sizeof ssl_para;
    // States that the certificate at hand is a server's, so the policy compares it with the server
    // name.
    ssl_para.dwAuthType = AUTHTYPE_SERVER;
    ssl_para.pwszServerName = wide_name_.data();
    CERT_CHAIN_POLICY_PARA policy_para{};
    policy_para.cbSize = sizeof policy_para;
    policy_para.pvExtraPolicyPara = &ssl_para;
    CERT_CHAIN_POLICY_STATUS policy_status{};
    policy_status.cbSize = sizeof policy_status;
    const BOOL checked = CertVerifyCertificateChainPolicy(
        CERT_CHAIN_POLICY_SSL, chain, &policy_para, &policy_status);
    // The call succeeding only means that the check was carried out; the verdict is in dwError,
    // where 0 means accepted. It is read before the chain is freed.
    const DWORD check_error = checked ? policy_status.dwError : GetLastError();
    CertFreeCertificateChain(chain);
    if (check_error != 0)
      throw Failure(ErrorKind::kUntrusted,
                    "The server's certificate is not trusted: " +
                        SystemErrorText(check_error),
                    "tls", name_);
  }

  // Shared by all sessions and not owned, so the destructor leaves it alone.
  CredHandle* credentials_;
  std::string name_;
  // Kept as a member because the handshake steps and the certificate check both pass a pointer to
  // it.
  std::wstring wide_name_;
  CtxtHandle context_{};
  // Set after the first successful step; from then on context_ is valid and has to be deleted.
  bool started_ = false;
  // Set when the peer ends the session; Open then returns false at once.
  bool closed_ = false;
  SecPkgContext_StreamSizes sizes_{};
  std::string incoming_;  // received and not yet used
};

}  // namespace

std::unique_ptr<TlsSession> SchannelTls::Connect(
    const std::string& server_name) {
  // Does no network traffic; the first message is made by the first Handshake. It throws if the
  // credentials cannot be set up.
  return std::make_unique<SchannelSession>(server_name);
}
