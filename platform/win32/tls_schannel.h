// TLS on Windows: Schannel through SSPI, with the chain checked against the
// system's trusted roots by the certificate chain engine.
#pragma once

#include "platform/tls.h"

/// TLS 1.2 or later (1.3 where the system's Schannel offers it). Schannel
/// is told to leave the certificate alone, and it is checked here instead:
/// CertGetCertificateChain for a server's certificate, then
/// CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL) with the server
/// name, which covers the roots, the dates, the usage and the name. The
/// credentials are made at the first session, so that a run over plain
/// HTTP never pays for them.
class SchannelTls : public Tls {
 public:
  std::unique_ptr<TlsSession> Connect(const std::string& server_name) override;
};
