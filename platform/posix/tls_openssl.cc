// TLS on Linux: OpenSSL over memory buffers.
#include "platform/posix/tls_openssl.h"

#include <dirent.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/failure.h"

namespace {

// The newest reason OpenSSL queued for this thread.
std::string LastReason() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return "unknown";
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : "error " + std::to_string(code);
}

// True when `folder` holds certificates under their subject hashes
// ("5ad8a5d6.0"), as c_rehash and update-ca-certificates leave them.
bool HasHashedCertificates(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strlen(name) >= 10 && name[8] == '.' &&
        std::strspn(name, "0123456789abcdef") == 8) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// The system's roots, as OpenSSL's defaults name them: SSL_CERT_FILE and
// SSL_CERT_DIR where set, else the default folder or file. A hashed folder
// is read lazily, one root per chain; a file is read whole at once, which
// for the system's bundle of some 140 roots takes tens of milliseconds, so
// the folder is preferred where it has the hashes.
void AddSystemRoots(SSL_CTX* context) {
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  const char* file = std::getenv(X509_get_default_cert_file_env());
  const char* dirs = std::getenv(X509_get_default_cert_dir_env());
  if (!file && !dirs) {
    if (HasHashedCertificates(X509_get_default_cert_dir()))
      dirs = X509_get_default_cert_dir();
    else
      file = X509_get_default_cert_file();
  }
  if (file) X509_STORE_load_file(store, file);
  if (dirs) X509_STORE_load_path(store, dirs);  // ':'-separated
  ERR_clear_error();  // a missing file or folder only means fewer roots
}

// One client context for every session: the versions and the roots.
SSL_CTX* ClientContext() {
  static SSL_CTX* const context = [] {
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (!made) return made;
    SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
    AddSystemRoots(made);
    SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
    return made;
  }();
  if (!context)
    throw Failure(ErrorKind::kOther, "TLS cannot be set up: " + LastReason(),
                  "tls");
  return context;
}

class OpenSslSession : public TlsSession {
 public:
  explicit OpenSslSession(const std::string& server_name)
      : ssl_(SSL_new(ClientContext())),
        in_(BIO_new(BIO_s_mem())),
        out_(BIO_new(BIO_s_mem())),
        name_(server_name) {
    if (!ssl_ || !in_ || !out_) {
      BIO_free(in_);
      BIO_free(out_);
      SSL_free(ssl_);
      throw std::bad_alloc();
    }
    SSL_set_bio(ssl_, in_, out_);  // the session owns them now
    SSL_set_connect_state(ssl_);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    // A name that is an IP address is checked as one, and not sent as SNI.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name_.c_str()) != 1) {
      SSL_set_tlsext_host_name(ssl_, name_.c_str());
      X509_VERIFY_PARAM_set1_host(param, name_.c_str(), 0);
    }
  }
  ~OpenSslSession() override { SSL_free(ssl_); }
  OpenSslSession(const OpenSslSession&) = delete;
  OpenSslSession& operator=(const OpenSslSession&) = delete;

  bool Handshake(std::string_view received, std::string& to_send) override {
    Feed(received);
    const int result = SSL_do_handshake(ssl_);
    Drain(to_send);
    if (result == 1) return true;
    if (SSL_get_error(ssl_, result) == SSL_ERROR_WANT_READ) return false;
    const long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK)
      throw Failure(ErrorKind::kUntrusted,
                    "The server's certificate is not trusted: " +
                        std::string(X509_verify_cert_error_string(verified)),
                    "tls", name_);
    throw Failure(ErrorKind::kDamaged,
                  "The TLS handshake failed: " + LastReason(), "tls", name_);
  }

  void Seal(std::string_view plain, std::string& to_send) override {
    while (!plain.empty()) {
      const int n = SSL_write(
          ssl_, plain.data(),
          static_cast<int>(std::min<std::size_t>(plain.size(), 1 << 30)));
      if (n <= 0)
        throw Failure(ErrorKind::kDamaged,
                      "The TLS session failed: " + LastReason(), "send", name_);
      plain.remove_prefix(static_cast<std::size_t>(n));
    }
    Drain(to_send);
  }

  bool Open(std::string_view received, std::string& plain) override {
    Feed(received);
    char buffer[16 * 1024];
    for (;;) {
      const int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n > 0) {
        plain.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      switch (SSL_get_error(ssl_, n)) {
        case SSL_ERROR_WANT_READ:
          return true;
        case SSL_ERROR_ZERO_RETURN:
          return false;
        default:
          throw Failure(ErrorKind::kDamaged,
                        "The TLS session failed: " + LastReason(), "receive",
                        name_);
      }
    }
  }

 private:
  void Feed(std::string_view bytes) {
    if (!bytes.empty() &&
        BIO_write(in_, bytes.data(), static_cast<int>(bytes.size())) !=
            static_cast<int>(bytes.size()))
      throw std::bad_alloc();
  }
  void Drain(std::string& to_send) {
    char buffer[16 * 1024];
    for (int n; (n = BIO_read(out_, buffer, sizeof buffer)) > 0;)
      to_send.append(buffer, static_cast<std::size_t>(n));
  }

  SSL* ssl_;
  BIO* in_;
  BIO* out_;
  std::string name_;
};

}  // namespace

std::unique_ptr<TlsSession> OpenSslTls::Connect(
    const std::string& server_name) {
  return std::make_unique<OpenSslSession>(server_name);
}
