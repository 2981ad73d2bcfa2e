// Splitting a URL into the host text and the path.
#include "net/url.h"

#include <string_view>

#include "base/text.h"

namespace {

// The `count` characters of `text` from the 1-based `position`: nothing
// when the position lies beyond the end or the count is not positive, and
// no more than the text holds.
std::string Copy(const std::string& text, long position, long count) {
  const long size = static_cast<long>(text.size());
  if (position < 1 || position > size || count <= 0) return {};
  return text.substr(position - 1, count);
}

// Drops "user:password@" from the front of a host text.
void DropUserInfo(HostAndPath& split) {
  const std::size_t end = split.host.find_first_of("?#");
  const std::size_t at = split.host.rfind('@', end);
  if (at == std::string::npos) return;
  split.host.erase(0, at + 1);
  split.user_info_dropped = true;
}

}  // namespace

std::string ExtractBaseURL(const std::string& url) {
  std::string base = url;
  for (size_t i = 1; i < url.size(); ++i) {
    if (url[i] == '/' && url[i - 1] != '/' && url[i - 1] != ':') {
      base = url.substr(0, i + 1);
      break;
    }
  }
  if (!base.empty() && base.back() != '/') base += '/';
  return base;
}

HostAndPath ExtractHostAndPath(const std::string& url) {
  const std::string base = ExtractBaseURL(url);
  const long base_size = static_cast<long>(base.size());
  HostAndPath result;
  if (StartsWithIgnoringCase(base, "https://")) {
    result.tls = true;
    result.host = Copy(base, 9, base_size - 9);
    result.path = Copy(url, static_cast<long>(result.host.size()) + 9,
                       static_cast<long>(url.size()));
  } else if (base.starts_with("http")) {
    result.host = Copy(base, 8, base_size - 8);
    result.path = Copy(url, static_cast<long>(result.host.size()) + 8,
                       static_cast<long>(url.size()));
  } else {
    result.host = Copy(base, 1, base_size - 1);
    result.path = Copy(url, static_cast<long>(result.host.size()) + 1,
                       static_cast<long>(url.size()));
  }
  DropUserInfo(result);
  return result;
}
