/*
 * Chooses the proxy from the environment anew at each call and keeps nothing between calls: the
 * scheme's own variable goes first, the one for all schemes fills in when that is unset or empty,
 * and an exempt host or no proxy at all gives nullopt.
 */
#include "platform/posix/proxy_settings_posix.h"

#include <cstdlib>
#include <initializer_list>

#include "platform/proxy_rules.h"

namespace {

// The first of `names` that is set and not empty; empty when none is.
std::string_view Variable(std::initializer_list<const char*> names) {
  // A variable set to nothing is passed over like an unset one. The view points into the
  // environment itself, so it must be used before anything changes the variable.
  for (const char* name : names)
    if (const char* value = std::getenv(name); value && *value) return value;
  return {};
}

}  // namespace

std::optional<TcpPeer> EnvironmentProxySettings::ProxyFor(
    const std::string&, const std::string& host, bool tls) {
  std::string_view proxy = tls ? Variable({"https_proxy", "HTTPS_PROXY"})
                               : Variable({"http_proxy"});
  if (proxy.empty()) proxy = Variable({"all_proxy", "ALL_PROXY"});
  if (proxy.empty() ||
      NoProxyMatches(Variable({"no_proxy", "NO_PROXY"}), host))
    return std::nullopt;
  return ParseProxy(proxy, 1080);
}
