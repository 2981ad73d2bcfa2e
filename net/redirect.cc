// The requests of one attempt, through its redirects.
#include "net/redirect.h"

#include "base/failure.h"
#include "base/text.h"
#include "net/url.h"

namespace {

[[noreturn]] void Unreadable(std::string_view location, const char* why) {
  throw Failure(ErrorKind::kDamaged,
                "The server redirected to \"" +
                    std::string(location.substr(0, 200)) + "\", " + why,
                "redirect");
}

[[noreturn]] void NotFollowed(const std::string& why) {
  throw Failure(ErrorKind::kOther,
                "The server redirected " + why + ", which is not followed",
                "redirect");
}

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme of an absolute URL ("http" of "http://..."); empty for a
// reference without one.
std::string_view SchemeOf(std::string_view location) {
  const std::size_t colon = location.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(location[0]))
    return {};
  for (char c : location.substr(0, colon))
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
      return {};
  return location.substr(0, colon);
}

// RFC 3986's remove_dot_segments, for a path starting with "/".
std::string WithoutDotSegments(std::string_view path) {
  std::string output;
  while (!path.empty()) {
    if (path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      const std::size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else {
      const std::size_t next = path.find('/', 1);
      output.append(path.substr(0, next));
      path = next == std::string_view::npos ? std::string_view()
                                            : path.substr(next);
    }
  }
  return output.empty() ? "/" : output;
}

// The path and query as the request line carries them: blanks, quotes,
// angle brackets, backquotes and bytes beyond ASCII as "%XX".
std::string Encoded(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || c == ' ' || c == '"' || c == '<' || c == '>' ||
        c == '`') {
      encoded += '%';
      encoded += kDigits[byte >> 4];
      encoded += kDigits[byte & 15];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

// The host of an authority ("user:password@host:port"), the user part
// dropped, the port checked against the scheme's own.
std::string HostOf(std::string_view authority, bool tls,
                   std::string_view location, bool& user_info_dropped) {
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
    user_info_dropped = true;
  }
  const std::size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty()) Unreadable(location, "which names no host");
  for (char c : host)
    if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_')
      Unreadable(location, "whose host is no name or IPv4 address");
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (!port.empty() && port != (tls ? "443" : "80"))
      NotFollowed("to port " + std::string(port.substr(0, 20)) +
                  " (only 80 for http and 443 for https are)");
  }
  return Lowered(host);
}

}  // namespace

RequestUrl FirstRequestUrl(const std::string& url, bool& user_info_dropped) {
  const HostAndPath split = ExtractHostAndPath(url);
  if (split.user_info_dropped) user_info_dropped = true;
  return {split.tls, split.host, RequestPath(split.path)};
}

RequestUrl ResolveRedirect(const RequestUrl& base, std::string_view location,
                           bool& user_info_dropped) {
  for (char c : location)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      Unreadable(location, "which holds control characters");
  std::string_view reference = location.substr(0, location.find('#'));
  RequestUrl url{base.tls, base.host, ""};
  const std::string_view scheme = SchemeOf(reference);
  bool has_authority = reference.starts_with("//");
  if (!scheme.empty()) {
    const std::string name = Lowered(scheme);
    if (name != "http" && name != "https")
      NotFollowed("to a \"" + std::string(scheme.substr(0, 20)) +
                  "\" address");
    url.tls = name == "https";
    reference.remove_prefix(scheme.size() + 1);
    has_authority = reference.starts_with("//");
    if (!has_authority) Unreadable(location, "which names no host");
  }
  if (has_authority) {
    reference.remove_prefix(2);
    const std::size_t end = reference.find_first_of("/?");
    url.host = HostOf(reference.substr(0, end), url.tls, location,
                      user_info_dropped);
    reference = end == std::string_view::npos ? std::string_view()
                                              : reference.substr(end);
  }
  const std::size_t query_at = reference.find('?');
  const std::string_view path = reference.substr(0, query_at);
  const std::string_view query = query_at == std::string_view::npos
                                     ? std::string_view()
                                     : reference.substr(query_at);
  const std::string_view base_path =
      std::string_view(base.path).substr(0, base.path.find('?'));
  if (has_authority || path.starts_with("/")) {
    url.path = WithoutDotSegments(path.empty() ? "/" : path);
  } else if (path.empty()) {
    // A query alone, or nothing at all: the same path.
    url.path = query.empty() ? base.path : std::string(base_path);
  } else {
    // Beside the last segment of the path it answered.
    const std::string merged =
        std::string(base_path.substr(0, base_path.rfind('/') + 1)) +
        std::string(path);
    url.path = WithoutDotSegments(merged);
  }
  url.path = Encoded(url.path + std::string(query));
  if (base.tls && !url.tls)
    NotFollowed("from " + base.Text() + " to " + url.Text() +
                " (from https to plain http)");
  return url;
}

RequestPlan PlanRequest(const RequestUrl& url, bool first_request,
                        const std::string& first_host,
                        const std::string* fallback_address) {
  const int port = url.tls ? kHttpsPort : kHttpPort;
  const bool to_fallback =
      fallback_address && (first_request || Lowered(url.host) ==
                                                 Lowered(first_host));
  RequestPlan plan;
  plan.peer = to_fallback ? TcpPeer{"", *fallback_address, port}
                          : TcpPeer{url.host, "", port};
  plan.host = to_fallback && first_request ? "" : url.host;
  plan.path = url.path;
  plan.tls_name = url.tls ? url.host : "";
  return plan;
}
