// One attempt of an HTTP/1.0 GET.
#include "net/http_get.h"

#include "base/failure.h"

namespace {

// Closes the connection on every way out of an attempt.
struct CloseOnExit {
  TcpClient& socket;
  ~CloseOnExit() { socket.Close(); }
};

}  // namespace

std::string RequestPath(const std::string& path) {
  return path.empty() || path[0] != '/' ? "/" + path : path;
}

std::string HttpRequest(const std::string& path, const std::string& host) {
  return "GET " + path + "   HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
}

void HttpGet(TcpClient& socket, const TcpPeer& peer, const std::string& host,
             const std::string& path, BodySink& sink) {
  CloseOnExit close_connection{socket};
  socket.Open(peer, kOpenTimeLimitMs);
  const std::string request = HttpRequest(path, host);
  int sent;
  while ((sent = socket.Send(request, kReceiveTimeLimitMs)) == -1) {
  }
  if (sent <= 0)
    throw Failure(ErrorKind::kUnreachable, "The request was not sent", "send");

  ResponseReader reader;
  char buffer[kReceiveSize];
  for (;;) {
    const int received =
        socket.Receive(buffer, kReceiveSize, kReceiveTimeLimitMs);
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
