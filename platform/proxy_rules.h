// The rules both systems' proxy settings are read by: what names a proxy,
// and which hosts go around it. Pure functions over the settings' texts,
// so that the backends only fetch the texts.
#pragma once

#include <optional>
#include <string_view>

#include "platform/tcp_client.h"

/// The HTTP proxy that `text` names, "[http://][login@]host[:port][/]",
/// with `default_port` where it names none; nullopt for a text of blanks.
/// A login is dropped: it is never sent, stored or shown. Throws Failure
/// (other) for another kind of proxy ("socks5://", "https://") and for a
/// port that is not a number from 1 to 65535.
std::optional<TcpPeer> ParseProxy(std::string_view text, int default_port);

/// Whether `host` is exempt from the proxy by a no_proxy list as curl reads
/// it: entries separated by commas (and blanks), "*" for every host, a name
/// that matches itself and its subdomains (a leading "." ignored), an IPv4
/// address, or an IPv4 network "a.b.c.d/n". Case does not matter.
bool NoProxyMatches(std::string_view list, std::string_view host);

/// Whether `host` is exempt by a Windows bypass list: entries separated by
/// ";" (or blanks, or ","), each a pattern where "*" stands for any text
/// (an "http://" or "https://" in front and a ":port" behind are ignored),
/// and "<local>" for a host name without a dot. Case does not matter.
bool BypassListMatches(std::string_view list, std::string_view host);

/// The entry of a Windows proxy list that serves an address of the kind
/// `tls` tells: "https=..." or "http=..." among "scheme=proxy" entries, else
/// the first entry without a scheme; empty when none serves it. Entries are
/// separated by ";" or blanks.
std::string_view WindowsProxyEntry(std::string_view list, bool tls);
