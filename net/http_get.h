// One attempt of an HTTP/1.0 GET: the request, and the response read in
// receives of at most 128 bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/response_reader.h"
#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/proxy_settings.h"
#include "platform/tcp_client.h"

inline constexpr int kHttpPort = 80;
inline constexpr int kHttpsPort = 443;
/// The most a single receive asks for.
inline constexpr int kReceiveSize = 128;

/// The limits that end an attempt which would otherwise wait for ever.
struct TransferLimits {
  int open_ms = 15 * 1000;     // connecting
  int receive_ms = 30 * 1000;  // each send and receive
  /// Fewer than low_speed_bytes arriving in any low_speed_window_ms fail
  /// the attempt, however steadily they come.
  std::int64_t low_speed_bytes = 1024;
  std::int64_t low_speed_window_ms = 60 * 1000;
};

/// The connection of a transfer, and what paces and stops it.
struct Transfer {
  TcpClient& tcp;
  Clock& clock;
  Cancellation& cancellation;
  TransferLimits limits;
  ProxySettings* proxies = nullptr;  // none: every attempt goes directly
};

/// `path` as the request line needs it: with "/" in front when it has none.
std::string RequestPath(const std::string& path);

/// The request: "GET " target "   HTTP/1.0" CR LF "Host: " host CR LF CR LF,
/// with three blanks before the protocol name. The target is the path, or
/// through a proxy the whole URL.
std::string HttpRequest(const std::string& target, const std::string& host);

/// The request that asks a proxy for a tunnel to `authority` ("host:port").
std::string ConnectRequest(const std::string& authority);

/// The status code of a response's first line ("HTTP/1.0 407 ..."), or 0
/// when it has none.
int StatusCode(std::string_view status_line);

/// Where the body of a response goes as it arrives.
class BodySink {
 public:
  virtual ~BodySink() = default;
  /// Takes the body bytes among the `received` bytes of one receive (0 at
  /// the end of the stream), once the header is complete; `reader` knows
  /// its Content-Length. True when the program is to close the connection
  /// now. Throws Failure to end the attempt.
  virtual bool Take(std::string_view body, int received,
                    const ResponseReader& reader) = 0;
};

/// What one attempt asks for, and of whom.
struct AttemptPlan {
  TcpPeer peer;
  std::string host;      // the request's Host text
  std::string path;      // the request path, starting with "/"
  std::string tls_name;  // over TLS, the name the server must prove; else ""
  std::optional<TcpPeer> proxy;  // the HTTP proxy to go through, if any

  /// The host or address the attempt fetches from, as its URL names it.
  const std::string& Target() const {
    return peer.host.empty() ? peer.address : peer.host;
  }
  /// The attempt's URL: the scheme, the target and the path.
  std::string Url() const {
    return (tls_name.empty() ? "http://" : "https://") + Target() + path;
  }
};

/// One attempt: connects to `plan.peer` (over TLS when plan.tls_name is
/// set), sends the request for the path with the Host text in one send
/// (repeated while it would wait), then
/// receives until the connection ends or the sink has all it wants, handing
/// the body to `sink`. Through `plan.proxy` it connects to the proxy
/// instead and asks it for the whole URL, or over TLS for a tunnel
/// (CONNECT) to the peer's port 443 first; a proxy that asks for a login
/// (407) fails the attempt. The connection is closed on every way out.
/// Throws Failure when the attempt fails: a host or path with control
/// characters (before any connection), the connection, the proxy, a limit,
/// the response or the sink; a cancellation is a Failure of that kind.
void HttpGet(Transfer& transfer, const AttemptPlan& plan, BodySink& sink);
