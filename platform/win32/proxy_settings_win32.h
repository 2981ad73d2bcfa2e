// The proxy settings of a Windows user, as Internet Options keeps them.
#pragma once

#include <string>

#include "platform/proxy_settings.h"

/// WinHttpGetIEProxyConfigForCurrentUser: with automatic detection (done
/// once per run) or a configuration script, WinHttpGetProxyForUrl decides,
/// within a time limit after which the settings written down count; else
/// the proxy named there, for the URL's scheme, unless the bypass list
/// (with "<local>") exempts the host. A proxy without a port is on port
/// 80.
class Win32ProxySettings : public ProxySettings {
 public:
  std::optional<TcpPeer> ProxyFor(const std::string& url,
                                  const std::string& host, bool tls) override;

 private:
  bool detected_ = false;        // automatic detection was tried
  std::wstring detected_script_;  // the script it found; empty for none
};
