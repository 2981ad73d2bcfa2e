// The requests of one attempt: the URL a redirect's Location names, and
// where each request goes.
#pragma once

#include <string>
#include <string_view>

#include "net/http_get.h"

/// At most this many redirects are followed in one attempt.
inline constexpr int kMostRedirects = 5;

/// What one request of an attempt asks for.
struct RequestUrl {
  bool tls = false;  // https
  std::string host;  // the host text, never with a user name or password
  std::string path;  // starting with "/", the query included
  /// "http://HOST/PATH" or "https://HOST/PATH".
  std::string Text() const {
    return (tls ? "https://" : "http://") + host + path;
  }
};

/// The first request's URL: `url` split as ever (ExtractHostAndPath), its
/// path as the request line needs it; `user_info_dropped` is set when the
/// URL named a user.
RequestUrl FirstRequestUrl(const std::string& url, bool& user_info_dropped);

/// The URL that a redirect's `location` names, resolved against the URL
/// it answered, `base`: an absolute "http://" or "https://" URL (scheme in
/// any case), one without a scheme ("//host/path"), an absolute path, a
/// relative path or a query alone; dot segments are removed, the fragment
/// and a user name and password dropped (`user_info_dropped` then set),
/// blanks and bytes beyond ASCII written as "%XX", the host in lower
/// case. Throws Failure: damaged for a location that does not read as a
/// URL (control characters, no host, a host that is no name or IPv4
/// address); other for another scheme, a port other than the scheme's own
/// (80, 443), and a redirect from https to http.
RequestUrl ResolveRedirect(const RequestUrl& base, std::string_view location,
                           bool& user_info_dropped);

/// Where a request for `url` goes: to its host by name, on port 80 or over
/// TLS on 443 with the host as the name the server must prove. In a
/// second attempt (`fallback_address` not null) a request for the first
/// request's host, `first_host` (compared without regard to case), goes
/// to the fallback address instead: the first request with an empty Host
/// as ever, a later one after a redirect with the host's name; a request
/// for another host goes to that host by name.
RequestPlan PlanRequest(const RequestUrl& url, bool first_request,
                        const std::string& first_host,
                        const std::string* fallback_address);
