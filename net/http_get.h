// One attempt of an HTTP/1.0 GET: the request, and the response read in
// receives of at most 128 bytes.
#pragma once

#include <string>
#include <string_view>

#include "net/response_reader.h"
#include "platform/tcp_client.h"

inline constexpr int kHttpPort = 80;
inline constexpr int kOpenTimeLimitMs = 15 * 1000;
inline constexpr int kReceiveTimeLimitMs = 30 * 1000;
/// The most a single receive asks for.
inline constexpr int kReceiveSize = 128;

/// `path` as the request line needs it: with "/" in front when it has none.
std::string RequestPath(const std::string& path);

/// The request: "GET " path "   HTTP/1.0" CR LF "Host: " host CR LF CR LF,
/// with three blanks before the protocol name.
std::string HttpRequest(const std::string& path, const std::string& host);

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

/// One attempt: connects to `peer`, sends the request for `path` with the
/// Host text `host` in one send (repeated while it would wait), then
/// receives until the connection ends, handing the body to `sink`. The
/// connection is closed on every way out. Throws Failure when the attempt
/// fails: the connection, the response or the sink.
void HttpGet(TcpClient& socket, const TcpPeer& peer, const std::string& host,
             const std::string& path, BodySink& sink);
