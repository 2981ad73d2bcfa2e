// Splitting a URL into the host text and the path of an HTTP request, by
// character positions rather than by a grammar of URLs.
#pragma once

#include <string>

/// The URL up to and including the first "/" that is preceded by neither
/// "/" nor ":", or the whole URL when there is none; a "/" is appended
/// when the result does not end in one. Empty for an empty URL.
std::string ExtractBaseURL(const std::string& url);

struct HostAndPath {
  std::string host;
  std::string path;
  bool tls = false;  // an https:// address
  /// The host text began with a user name (and password) and "@", which
  /// were dropped: they are never sent anywhere.
  bool user_info_dropped = false;
};

/// The host text and the path. After a base beginning with "https://" (in
/// any case) the host text is the base without that and its final "/", and
/// the address is a TLS one; after a base beginning with "http" (exact
/// case, taken to be followed by "://") the host text is the base without
/// its first seven characters and its final "/"; otherwise it is the base
/// without its final "/". The path is the rest of the URL after the host
/// text, query included; it is empty when the URL has no "/" after the
/// host text. A user name and password ("user:password@", up to the last
/// "@" before any "?" or "#") are then dropped from the host text. Nothing
/// is rejected: a port or another scheme stays in the host text.
HostAndPath ExtractHostAndPath(const std::string& url);
