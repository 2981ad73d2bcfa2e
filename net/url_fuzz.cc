// Fuzz target: URL splitting on arbitrary bytes, with the relations between
// URL, base, host text and path that hold for every text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const std::string base = ExtractBaseURL(url);
  const HostAndPath split = ExtractHostAndPath(url);

  if (base.empty() != url.empty()) __builtin_trap();
  if (!base.empty() && base.back() != '/') __builtin_trap();
  // The base is a prefix of the URL, perhaps with a "/" added.
  if (url.compare(0, base.size() - (base.size() > url.size()), base, 0,
                  base.size() - (base.size() > url.size())) != 0)
    __builtin_trap();
  // A TLS address is exactly one that begins with "https://" in any case.
  const bool https = url.size() >= 8 && [&] {
    for (std::size_t i = 0; i < 8; ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != "https://"[i])
        return false;
    return true;
  }();
  if (split.tls != https) __builtin_trap();
  // The path is the end of the URL, and a non-empty host text sits right
  // before it (after "https://" for a TLS address, after "http" and three
  // more characters when the base begins with "http"), after the user part
  // that was dropped, if any.
  if (split.path.size() > url.size() ||
      url.compare(url.size() - split.path.size(), split.path.size(),
                  split.path) != 0)
    __builtin_trap();
  // No "@" is left before the host text's query or fragment.
  if (split.host.find('@') < split.host.find_first_of("?#")) __builtin_trap();
  if (!split.host.empty()) {
    const std::size_t host_at =
        https ? 8 : base.starts_with("http") ? 7 : 0;
    const std::size_t end = url.size() - split.path.size();
    if (end < host_at + split.host.size()) __builtin_trap();
    const std::size_t at = end - split.host.size();
    if (url.compare(at, split.host.size(), split.host) != 0)
      __builtin_trap();
    const std::string user = url.substr(host_at, at - host_at);
    if (split.user_info_dropped != !user.empty()) __builtin_trap();
    if (!user.empty() && user.back() != '@') __builtin_trap();
    if (!split.path.empty() && split.path[0] != '/') __builtin_trap();
  }
  return 0;
}
