// The proxy settings of a Linux session: the environment, as curl reads it.
#pragma once

#include "platform/proxy_settings.h"

/// http_proxy for http:// addresses (only in lower case, as curl does, since
/// a CGI program's HTTP_PROXY comes from a request header), https_proxy or
/// HTTPS_PROXY for https:// ones, all_proxy or ALL_PROXY for either; a
/// proxy without a port is on port 1080. no_proxy or NO_PROXY exempts
/// hosts.
class EnvironmentProxySettings : public ProxySettings {
 public:
  std::optional<TcpPeer> ProxyFor(const std::string& url,
                                  const std::string& host, bool tls) override;
};
