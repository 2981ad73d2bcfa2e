// One attempt of an HTTP/1.0 GET.
#include "net/http_get.h"

#include <algorithm>

#include "base/failure.h"
#include "net/low_speed.h"

namespace {

// Closes the connection on every way out of an attempt.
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
                        char* buffer) {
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
    const int received = transfer.tcp.Receive(buffer, kReceiveSize, wait);
    if (received > 0) low_speed.Arrived(static_cast<std::size_t>(received));
    return received;
  } catch (const Failure& failure) {
    if (failure.kind() == ErrorKind::kTimedOut && wait < limits.receive_ms)
      throw too_slow;
    throw;
  }
}

}  // namespace

std::string RequestPath(const std::string& path) {
  return path.empty() || path[0] != '/' ? "/" + path : path;
}

std::string HttpRequest(const std::string& path, const std::string& host) {
  return "GET " + path + "   HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
}

void HttpGet(Transfer& transfer, const AttemptPlan& plan, BodySink& sink) {
  const TcpPeer& peer = plan.peer;
  // A CR or a NUL would change the request or what it goes to.
  if (HasControlCharacters(plan.host) || HasControlCharacters(plan.path) ||
      HasControlCharacters(peer.address))
    throw Failure(ErrorKind::kOther,
                  "The address of the update contains control characters",
                  "connect");
  TcpClient& socket = transfer.tcp;
  CloseOnExit close_connection{socket};
  socket.Open(peer, transfer.limits.open_ms);
  if (!plan.tls_name.empty())
    socket.StartTls(plan.tls_name, transfer.limits.open_ms);
  const std::string request = HttpRequest(plan.path, plan.host);
  int sent;
  while ((sent = socket.Send(request, transfer.limits.receive_ms)) == -1) {
  }
  if (sent <= 0)
    throw Failure(ErrorKind::kUnreachable, "The request was not sent", "send");

  ResponseReader reader;
  LowSpeedLimit low_speed(transfer.clock, transfer.limits.low_speed_bytes,
                          transfer.limits.low_speed_window_ms);
  char buffer[kReceiveSize];
  for (unsigned count = 1;; ++count) {
    // Asked now and then: a fast transfer hardly ever waits, and a wait is
    // where the connection asks.
    if (count % 256 == 0 && transfer.cancellation.Requested())
      throw Failure(ErrorKind::kCancelled, "The update was cancelled",
                    "receive");
    const int received = ReceiveWithinLimits(transfer, low_speed, buffer);
    if (received < 0 || received > kReceiveSize)
      throw Failure(ErrorKind::kOther,
                    "The connection gave an impossible count", "receive");
    const std::string_view body =
        reader.Take(std::string_view(buffer, received));
    if (reader.header_complete() && sink.Take(body, received, reader))
      socket.Close();
    if (received == 0) break;
  }
}
