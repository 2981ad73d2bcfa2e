// One HTTP/1.0 GET request: the request, and the response read in
// receives of at most 128 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/response_reader.h"
#include "net/resume.h"
#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/proxy_settings.h"
#include "platform/tcp_client.h"

inline constexpr int kHttpPort = 80;
inline constexpr int kHttpsPort = 443;
/// The most a single receive asks for where the answer is read in small
/// pieces (the update document).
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

/// The request: "GET " target "   HTTP/1.0" CR LF "Host: " host CR LF, then
/// `more_lines` (each ending in CR LF) and CR LF, with three blanks before
/// the protocol name. The target is the path, or through a proxy the whole
/// URL.
std::string HttpRequest(const std::string& target, const std::string& host,
                        const std::string& more_lines = "");

/// The request that asks a proxy for a tunnel to `authority` ("host:port").
std::string ConnectRequest(const std::string& authority);

/// True for the status codes whose Location is followed: 301, 302, 303,
/// 307 and 308.
bool IsRedirect(int status_code);

/// Where the body of a response goes as it arrives.
class BodySink {
 public:
  virtual ~BodySink() = default;
  /// The most bytes one receive may hand the sink: kReceiveSize where what
  /// the sink decides depends on where receives end (the document's "@"),
  /// more where it only stores what comes, so that a block costs one step.
  virtual int ReceiveSize() const { return kReceiveSize; }
  /// Takes the next body bytes of a 2xx answer, never past its
  /// Content-Length; `ended` at the last call, once the connection has
  /// ended, when the body is whole (a body cut short fails before).
  /// True when the program is to close the connection now: the sink has
  /// all it wants. Throws Failure to end the attempt.
  virtual bool Take(std::string_view body, bool ended,
                    const ResponseHeader& header) = 0;
};

/// How far one request came, filled in as it goes, so that a request that
/// fails still tells what the server said.
struct HttpAnswer {
  std::string status_line;  // once the header has come; empty before
  /// A redirect's target as the server wrote it; its body is not read.
  std::optional<std::string> location;
  std::int64_t body_bytes = 0;  // handed to the sink
};

/// What one request asks for, and of whom.
struct RequestPlan {
  TcpPeer peer;
  std::string host;      // the request's Host text
  std::string path;      // the request path, starting with "/"
  std::string tls_name;  // over TLS, the name the server must prove; else ""
  std::optional<TcpPeer> proxy;  // the HTTP proxy to go through, if any
  /// The rest of the resource only (RangeRequestLines), if that is all
  /// the request asks for.
  std::optional<RangeAsk> range;

  /// The host or address the request goes to, as its URL names it.
  const std::string& Target() const {
    return peer.host.empty() ? peer.address : peer.host;
  }
  /// The request's URL: the scheme, the target and the path.
  std::string Url() const {
    return (tls_name.empty() ? "http://" : "https://") + Target() + path;
  }
};

/// One request: connects to `plan.peer` (over TLS when plan.tls_name is
/// set), sends the request for the path with the Host text in one send
/// (repeated while it would wait), and reads the answer's header. A 2xx
/// answer's body goes to `sink` until the connection ends or the sink has
/// all it wants, never past Content-Length; a redirect (IsRedirect, with a
/// Location) ends the request with `answer.location` set. Through
/// `plan.proxy` it connects to the proxy instead and asks it for the whole
/// URL, or over TLS for a tunnel (CONNECT) to the peer's port 443 first; a
/// proxy that asks for a login (407) fails the request. A request for a
/// range takes only its exact answer (CheckRangeAnswer) as a body. The connection is
/// closed on every way out. Throws Failure when the request fails: a host
/// or path with control characters (before any connection), the
/// connection, the proxy, a limit, a header that does not read, any other
/// status, an end before the header or before Content-Length, or the
/// sink; a cancellation is a Failure of that kind.
void HttpGet(Transfer& transfer, const RequestPlan& plan, BodySink& sink,
             HttpAnswer& answer);
