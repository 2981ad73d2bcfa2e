// The rules of the proxy settings.
#include "platform/proxy_rules.h"

#include <cstdint>
#include <string>

#include "base/failure.h"
#include "base/text.h"
#include "platform/socket_tcp_client.h"

namespace {

bool IsSeparator(char c, std::string_view separators) {
  return separators.find(c) != std::string_view::npos;
}

// Calls `each` with every non-empty piece of `list` between separators.
template <typename Each>
bool AnyPiece(std::string_view list, std::string_view separators, Each each) {
  std::size_t at = 0;
  // Stops at the first piece for which `each` returns true; a false from it only moves on to the
  // next piece. A list made of separators alone yields false.
  while (at < list.size()) {
    while (at < list.size() && IsSeparator(list[at], separators)) ++at;
    std::size_t end = at;
    while (end < list.size() && !IsSeparator(list[end], separators)) ++end;
    // `end` equals `at` only after trailing separators, so `each` never sees an empty piece, and
    // NoProxyMatches may call front() on its entry unchecked.
    if (end > at && each(list.substr(at, end - at))) return true;
    at = end;
  }
  return false;
}

// `text` against `pattern`, where "*" stands for any text; no case.
bool GlobMatches(std::string_view pattern, std::string_view text) {
  // `star` is the last "*" passed and `resume` the place in the text where its share ends. On a
  // mismatch that share grows by one character and matching restarts behind the star. "upd*es.t*t"
  // against "updates.test": the first star takes "at", the second "es". Only the latest star needs
  // retrying, so no recursion is needed.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() &&
               LoweredLetter(pattern[p]) == LoweredLetter(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up; stars left over stand for nothing, but any other character left in the
  // pattern means no match.
  return p == pattern.size();
}

// The address as a number with its first part highest, when it is one.
std::optional<std::uint32_t> HostOrder(std::string_view text) {
  const std::optional<std::uint32_t> network =
      ParseDottedIPv4(std::string(text));
  if (!network) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&*network);
  return static_cast<std::uint32_t>(bytes[0]) << 24 | bytes[1] << 16 |
         bytes[2] << 8 | bytes[3];
}

}  // namespace

std::optional<TcpPeer> ParseProxy(std::string_view text, int default_port) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  // A closing "/" goes along with the blanks, so a text of only blanks and slashes also counts as
  // naming no proxy.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' ||
                           text.back() == '/'))
    text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  if (const std::size_t scheme = text.find("://");
      scheme != std::string_view::npos) {
    if (!SameIgnoringCase(text.substr(0, scheme), "http"))
      throw Failure(ErrorKind::kOther,
                    "The proxy setting names a " +
                        std::string(text.substr(0, scheme)) +
                        " proxy; this program speaks only to HTTP proxies",
                    "proxy");
    text.remove_prefix(scheme + 3);
  }
  if (const std::size_t login = text.rfind('@');
      login != std::string_view::npos)
    text.remove_prefix(login + 1);
  if (const std::size_t path = text.find('/'); path != std::string_view::npos)
    text = text.substr(0, path);
  TcpPeer peer;
  peer.port = default_port;
  std::string_view host = text;
  if (const std::size_t colon = text.rfind(':');
      colon != std::string_view::npos) {
    host = text.substr(0, colon);
    const std::string_view digits = text.substr(colon + 1);
    int port = 0;
    for (char c : digits) {
      // The range is tested before each multiplication, so `port` never exceeds 655359 and a long
      // run of digits cannot overflow it.
      if (c < '0' || c > '9' || port > 65535) {
        port = -1;
        break;
      }
      port = port * 10 + (c - '0');
    }
    // Catches what the loop lets through: no digits at all, 0, and a value such as 65536 that grew
    // too large with its last digit.
    if (digits.empty() || port < 1 || port > 65535)
      throw Failure(ErrorKind::kOther,
                    "The proxy setting's port \"" + std::string(digits) +
                        "\" is not a port number",
                    "proxy");
    peer.port = port;
  }
  // A dotted address goes into its own field, which SocketTcpClient::Open uses without asking the
  // resolver.
  if (ParseDottedIPv4(std::string(host)))
    peer.address = std::string(host);
  else
    peer.host = std::string(host);
  return peer;
}

bool NoProxyMatches(std::string_view list, std::string_view host) {
  const std::optional<std::uint32_t> address = HostOrder(host);
  return AnyPiece(list, ", \t", [&](std::string_view entry) {
    if (entry == "*") return true;
    if (address) {
      std::string_view network = entry;
      int bits = 32;
      if (const std::size_t slash = entry.find('/');
          slash != std::string_view::npos) {
        network = entry.substr(0, slash);
        bits = 0;
        const std::string_view digits = entry.substr(slash + 1);
        // Two digits at most keep `bits` small. A malformed entry is passed over, and the entries
        // after it still count.
        if (digits.empty() || digits.size() > 2) return false;
        for (char c : digits) {
          if (c < '0' || c > '9') return false;
          bits = bits * 10 + (c - '0');
        }
        if (bits > 32) return false;
      }
      const std::optional<std::uint32_t> base = HostOrder(network);
      if (!base) return false;
      const std::uint32_t mask =
          bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
      return (*base & mask) == (*address & mask);
    }
    if (entry.front() == '.') entry.remove_prefix(1);
    if (entry.empty()) return false;
    if (SameIgnoringCase(host, entry)) return true;
    // The size test keeps the index in range, and the dot keeps "test" from matching "mytest",
    // where a "y" stands before the suffix.
    return host.size() > entry.size() &&
           host[host.size() - entry.size() - 1] == '.' &&
           SameIgnoringCase(host.substr(host.size() - entry.size()), entry);
  });
}

bool BypassListMatches(std::string_view list, std::string_view host) {
  return AnyPiece(list, "; \t,", [&](std::string_view entry) {
    if (SameIgnoringCase(entry, "<local>"))
      return host.find('.') == std::string_view::npos;
    for (std::string_view scheme : {"http://", "https://"})
      if (StartsWithIgnoringCase(entry, scheme))
        entry.remove_prefix(scheme.size());
    if (const std::size_t colon = entry.rfind(':');
        colon != std::string_view::npos)
      entry = entry.substr(0, colon);
    return !entry.empty() && GlobMatches(entry, host);
  });
}

std::string_view WindowsProxyEntry(std::string_view list, bool tls) {
  const std::string_view wanted = tls ? "https=" : "http=";
  std::string_view chosen, plain;
  // The result is not needed: returning true merely ends the search once the wanted entry is
  // found, while a plain entry is kept in case a later one fits better.
  AnyPiece(list, "; \t", [&](std::string_view entry) {
    if (StartsWithIgnoringCase(entry, wanted)) {
      chosen = entry.substr(wanted.size());
      return true;
    }
    const std::size_t equals = entry.find('=');
    const std::size_t scheme = entry.find("://");
    // An "=" marks a "scheme=proxy" entry unless "://" comes before it, in which case it is part
    // of a plain proxy address.
    if (plain.empty() &&
        (equals == std::string_view::npos ||
         (scheme != std::string_view::npos && scheme < equals)))
      plain = entry;
    return false;
  });
  // An entry with nothing after its "=" falls back to the plain one too. The result is a view into
  // `list`, whose text must outlive it.
  return chosen.empty() ? plain : chosen;
}
