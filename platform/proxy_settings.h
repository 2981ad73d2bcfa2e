// The system's proxy settings: whether a fetch goes through an HTTP proxy,
// and through which.
#pragma once

#include <optional>
#include <string>

#include "platform/tcp_client.h"

class ProxySettings {
 public:
  virtual ~ProxySettings() = default;
  /// The HTTP proxy through which `url` is to be fetched, `host` being the
  /// host it names (the URL's own, or the fallback address standing in for
  /// it) and `tls` telling an https:// address; nullopt to connect
  /// directly. Throws Failure when the settings name a proxy this program
  /// cannot speak to (a SOCKS or HTTPS proxy). A login in the settings is
  /// never passed on.
  virtual std::optional<TcpPeer> ProxyFor(const std::string& url,
                                          const std::string& host,
                                          bool tls) = 0;
};

/// Every fetch goes directly.
class NoProxies : public ProxySettings {
 public:
  std::optional<TcpPeer> ProxyFor(const std::string&, const std::string&,
                                  bool) override {
    return std::nullopt;
  }
};
