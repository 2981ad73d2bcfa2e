// One HTTP/1.0 GET request.
#include "net/http_get.h"

#include <algorithm>
#include <vector>

#include "base/failure.h"
#include "net/body_length.h"
#include "net/low_speed.h"

namespace {

// Closes the connection on every way out of a request.
struct CloseOnExit {
  TcpClient& socket;
  ~CloseOnExit() { socket.Close(); }
};

bool HasControlCharacters(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  return false;
}

// Receives the next bytes within the receive limit and the low-speed limit.
int ReceiveWithinLimits(Transfer& transfer, LowSpeedLimit& low_speed,
                        char* buffer, int size) {
  const std::int64_t left = low_speed.MillisecondsLeft();
  const TransferLimits& limits = transfer.limits;
  const Failure too_slow(
      ErrorKind::kTimedOut,
      "The server sent fewer than " + std::to_string(limits.low_speed_bytes) +
          " bytes in " + std::to_string(limits.low_speed_window_ms / 1000) +
          " seconds",
      "receive");
  if (left <= 0) throw too_slow;
  const int wait =
      static_cast<int>(std::min<std::int64_t>(limits.receive_ms, left));
  try {
    const int received = transfer.tcp.Receive(buffer, size, wait);
    if (received > 0) low_speed.Arrived(static_cast<std::size_t>(received));
    return received;
  } catch (const Failure& failure) {
    if (failure.kind() == ErrorKind::kTimedOut && wait < limits.receive_ms)
      throw too_slow;
    throw;
  }
}

// Sends all of `request` within the limits.
void SendAll(Transfer& transfer, const std::string& request) {
  int sent;
  while ((sent = transfer.tcp.Send(request, transfer.limits.receive_ms)) ==
         -1) {
  }
  if (sent <= 0)
    throw Failure(ErrorKind::kUnreachable, "The request was not sent", "send");
}

// A proxy that wants a login fails the attempt: this program has none to
// give.
void CheckProxyAnswer(const ResponseHeader& header) {
  if (header.status_code() == 407)
    throw Failure(ErrorKind::kAccessDenied,
                  "The proxy asks for a login (" + header.status_line() +
                      "), which this program does not give",
                  "proxy");
}

// An answer that is neither a success nor a redirect to follow: its body
// is the server's page about it, never the resource.
Failure StatusFailure(const ResponseHeader& header) {
  const int code = header.status_code();
  const ErrorKind kind = code == 401 || code == 403   ? ErrorKind::kAccessDenied
                         : code == 404 || code == 410 ? ErrorKind::kNotFound
                                                      : ErrorKind::kOther;
  return Failure(kind, "The server answered \"" + header.status_line() + "\"",
                 "receive");
}

// Opens a tunnel through the proxy to the peer's port.
void OpenTunnel(Transfer& transfer, const RequestPlan& plan,
                LowSpeedLimit& low_speed, char* buffer) {
  const std::string authority =
      plan.Target() + ":" + std::to_string(plan.peer.port);
  SendAll(transfer, ConnectRequest(authority));
  ResponseReader answer;
  bool more = false;  // bytes after the answer's header
  while (!answer.header_complete()) {
    const int received =
        ReceiveWithinLimits(transfer, low_speed, buffer, kReceiveSize);
    if (received == 0)
      throw Failure(ErrorKind::kUnreachable,
                    "The proxy ended the connection before it answered",
                    "proxy");
    more = !answer.Take(std::string_view(buffer, received)).empty();
  }
  CheckProxyAnswer(answer.header());
  if (answer.header().status_code() / 100 != 2)
    throw Failure(ErrorKind::kUnreachable,
                  "The proxy did not open a tunnel to " + authority + ": " +
                      answer.header().status_line(),
                  "proxy");
  // The server speaks in the tunnel only after this program's hello.
  if (more)
    throw Failure(ErrorKind::kDamaged,
                  "The proxy sent bytes of its own into the tunnel", "proxy");
}

// What a complete header makes of the answer: true for a body to read, of
// `length` where it is known, false for a redirect to follow (its Location
// noted). Throws Failure for any other answer.
bool HasBodyToRead(const ResponseHeader& header, const RequestPlan& plan,
                   HttpAnswer& answer, std::optional<std::int64_t>& length) {
  answer.status_line = header.status_line();
  if (plan.proxy) CheckProxyAnswer(header);
  if (IsRedirect(header.status_code()) && header.Field("Location")) {
    answer.location = *header.Field("Location");
    return false;
  }
  length = header.content_length();
  if (plan.range) {
    const ContentRange range = CheckRangeAnswer(header, *plan.range);
    length = range.last - range.first + 1;
    return true;
  }
  // A part of the resource comes only to a request for one.
  if (header.status_code() / 100 != 2 || header.status_code() == 206)
    throw StatusFailure(header);
  return true;
}

// Receives the answer to the request sent: its header, then a body for
// `sink` up to its length or the connection's end.
void ReadAnswer(Transfer& transfer, LowSpeedLimit& low_speed, char* buffer,
                const RequestPlan& plan, BodySink& sink, HttpAnswer& answer) {
  ResponseReader reader;
  std::optional<BodyLength> length;  // once the header says it is a body
  bool closed = false;               // by this program
  // Asked at every block, and every 256 small receives: a fast transfer
  // hardly ever waits, and a wait is where the connection asks.
  const bool blocks = sink.ReceiveSize() > kReceiveSize;
  for (unsigned count = 1;; ++count) {
    if ((blocks || count % 256 == 0) && transfer.cancellation.Requested())
      throw Failure(ErrorKind::kCancelled, "The update was cancelled",
                    "receive");
    const int received =
        ReceiveWithinLimits(transfer, low_speed, buffer, sink.ReceiveSize());
    if (received < 0 || received > sink.ReceiveSize())
      throw Failure(ErrorKind::kOther,
                    "The connection gave an impossible count", "receive");
    const bool ended = received == 0;
    std::string_view body = reader.Take(std::string_view(buffer, received));
    if (!reader.header_complete()) {
      if (ended)
        throw Failure(ErrorKind::kDamaged,
                      "The server ended the connection before its answer's "
                      "header was complete",
                      "receive");
      continue;
    }
    if (!length) {
      std::optional<std::int64_t> expected;
      if (!HasBodyToRead(reader.header(), plan, answer, expected)) return;
      length.emplace(expected);
    }
    body = body.substr(0, length->Take(body.size()));
    if (ended && !closed) length->CheckEnd();
    answer.body_bytes += static_cast<std::int64_t>(body.size());
    if (sink.Take(body, ended, reader.header()) || length->complete()) {
      transfer.tcp.Close();
      closed = true;
    }
    if (ended) return;
  }
}

}  // namespace

std::string RequestPath(const std::string& path) {
  return path.empty() || path[0] != '/' ? "/" + path : path;
}

std::string HttpRequest(const std::string& target, const std::string& host,
                        const std::string& more_lines) {
  return "GET " + target + "   HTTP/1.0\r\nHost: " + host + "\r\n" +
         more_lines + "\r\n";
}

std::string ConnectRequest(const std::string& authority) {
  return "CONNECT " + authority + " HTTP/1.0\r\nHost: " + authority +
         "\r\n\r\n";
}

bool IsRedirect(int status_code) {
  return status_code == 301 || status_code == 302 || status_code == 303 ||
         status_code == 307 || status_code == 308;
}

void HttpGet(Transfer& transfer, const RequestPlan& plan, BodySink& sink,
             HttpAnswer& answer) {
  const TcpPeer& peer = plan.peer;
  // A CR or a NUL would change the request or what it goes to.
  if (HasControlCharacters(plan.host) || HasControlCharacters(plan.path) ||
      HasControlCharacters(peer.address))
    throw Failure(ErrorKind::kOther,
                  "The address of the update contains control characters",
                  "connect");
  TcpClient& socket = transfer.tcp;
  CloseOnExit close_connection{socket};
  const bool tls = !plan.tls_name.empty();
  socket.Open(plan.proxy ? *plan.proxy : peer, transfer.limits.open_ms);
  LowSpeedLimit low_speed(transfer.clock, transfer.limits.low_speed_bytes,
                          transfer.limits.low_speed_window_ms);
  std::vector<char> buffer(
      static_cast<std::size_t>(std::max(sink.ReceiveSize(), kReceiveSize)));
  if (plan.proxy && tls)
    OpenTunnel(transfer, plan, low_speed, buffer.data());
  if (tls) socket.StartTls(plan.tls_name, transfer.limits.open_ms);
  SendAll(transfer,
          HttpRequest(plan.proxy && !tls ? plan.Url() : plan.path, plan.host,
                      plan.range ? RangeRequestLines(*plan.range) : ""));
  ReadAnswer(transfer, low_speed, buffer.data(), plan, sink, answer);
}
