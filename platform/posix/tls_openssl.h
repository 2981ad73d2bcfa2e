// TLS on Linux: OpenSSL, with the system's trusted roots.
#pragma once

#include "platform/tls.h"

/// TLS 1.2 or later; the certificate must chain to the system's roots (or
/// those SSL_CERT_FILE / SSL_CERT_DIR name where set, as for every program
/// built on OpenSSL) and name the server (X509_VERIFY_PARAM_set1_host).
/// OpenSSL is set up at the first session, so that a run over plain HTTP
/// never pays for it.
class OpenSslTls : public Tls {
 public:
  std::unique_ptr<TlsSession> Connect(const std::string& server_name) override;
};
