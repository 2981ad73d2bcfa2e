// Fuzz target: the seam between the TCP front's TLS path and the HTTP
// fetch above it. The peer's bytes, cut into arbitrary receives, go through
// the real front (its handshake loop, its read-ahead and the opened bytes it
// hands out) with the framing stand-in for TLS, so that only our code is
// exercised, not a TLS library's record reader.
//
// Input: one byte of flags (bit 0: the peer answers the hello; bit 1: each
// send takes a few bytes at a time), then pieces, each a length byte and
// that many bytes, as the peer's receives; a length of 0 is a wait.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/fetch.h"
#include "net/response_reader.h"
#include "platform/socket_tcp_client.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/framing_tls.h"
#include "platform/testing/scripted_sockets.h"

namespace {

struct NeverCancelled : Cancellation {
  bool Requested() override { return false; }
};

// The content of the records in `stream` after the accepted hello, up to
// the closing record or the first one cut short.
std::string Opened(const std::string& stream) {
  std::string plain;
  for (std::size_t at = FramingTls::kAccept.size(); at < stream.size();) {
    const std::size_t length = static_cast<unsigned char>(stream[at]);
    if (length == 0 || stream.size() - at - 1 < length) break;
    for (std::size_t i = 0; i < length; ++i)
      plain.push_back(
          static_cast<char>(stream[at + 1 + i] ^ FramingTls::kMask));
    at += 1 + length;
  }
  return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  ScriptedSockets sockets;
  std::string stream;
  if (flags & 1) {
    sockets.pieces.emplace_back(FramingTls::kAccept);
    stream += FramingTls::kAccept;
  }
  if (flags & 2) sockets.send_most = 3;
  for (std::size_t at = 1; at < size;) {
    const std::size_t wanted = data[at++];
    const std::size_t length = std::min(wanted, size - at);
    sockets.pieces.emplace_back(reinterpret_cast<const char*>(data + at),
                                length);
    stream.append(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  // An empty piece is a wait; a wait at the very end would be the last.
  while (!sockets.pieces.empty() && sockets.pieces.back().empty())
    sockets.pieces.pop_back();

  NeverCancelled cancellation;
  FramingTls tls;
  SocketTcpClient client(sockets, cancellation, tls);
  FakePlatform fake;
  Transfer transfer{client, fake.clock, cancellation, {}};
  const FetchResult result =
      FetchDocument(transfer, fake.files, "/install/u.zip",
                    "https://server/update.txt", "192.0.2.10");

  // Every connection is closed; both attempts ask for the URL's name, and
  // a redirect's request for the name of the host it led to.
  if (sockets.closes != sockets.connects) __builtin_trap();
  std::vector<std::string> names = {"server"};
  for (const Attempt& attempt : result.attempts)
    for (const Redirect& redirect : attempt.redirects)
      if (redirect.to.starts_with("https://"))
        names.push_back(redirect.to.substr(8, redirect.to.find('/', 8) - 8));
  for (const std::string& name : tls.names)
    if (std::find(names.begin(), names.end(), name) == names.end())
      __builtin_trap();
  if (result.attempts.empty() || result.attempts.size() > 2) __builtin_trap();
  // Every attempt starts with the hello.
  if (sockets.sent.rfind(FramingTls::kHello, 0) != 0) __builtin_trap();
  // A completed first attempt without redirects sent the hello and the
  // sealed request, and its text is the body the records carried.
  if (result.completed() && result.attempts.size() == 1 &&
      result.attempts[0].redirects.empty()) {
    const std::string request = HttpRequest("/update.txt", "server");
    if (sockets.sent !=
        std::string(FramingTls::kHello) + FramingTls::Records(request))
      __builtin_trap();
    const std::string plain = Opened(stream);
    const std::size_t end = plain.find("\r\n\r\n");
    // Without a whole header there is no body.
    const std::string body =
        end == std::string::npos ? "" : plain.substr(end + 4);
    if (body.compare(0, result.text.size(), result.text) != 0) __builtin_trap();
  }
  return 0;
}
