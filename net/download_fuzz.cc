// Fuzz target: the response reader and the two fetches fed arbitrary
// chunk sequences through the fake TCP client, with the properties that
// hold for every response.
//
// Input: one byte of flags (bit 0: file mode; bits 1-2 and 3-4: how the
// first and the second connection end; bit 5: the first cannot be opened),
// then chunks, each a length byte and that many bytes; a length of 0
// switches to the second connection.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "net/fetch.h"
#include "net/redirect.h"
#include "net/response_reader.h"
#include "platform/testing/fake_platform.h"

namespace {

// The body bytes a reader gives for `chunks`; false when it throws.
bool ReadBody(const std::vector<std::string>& chunks, std::string& body) {
  ResponseReader reader;
  try {
    for (const std::string& chunk : chunks) body += reader.Take(chunk);
  } catch (const Failure&) {
    return false;
  }
  return true;
}

// Everything after the first CR LF CR LF of what the connection sends.
std::string BodyPart(const FakeConnection& connection) {
  std::string stream;
  for (const std::string& chunk : connection.chunks) stream += chunk;
  std::size_t end = stream.find("\r\n\r\n");
  return end == stream.npos ? std::string() : stream.substr(end + 4);
}

bool IsPrefix(const std::string& part, const std::string& whole) {
  return whole.compare(0, part.size(), part) == 0 && part.size() <= whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  FakeConnection connections[2];
  constexpr FakeConnection::Ending kEndings[] = {
      FakeConnection::Ending::kClose, FakeConnection::Ending::kReset,
      FakeConnection::Ending::kTimeOut, FakeConnection::Ending::kClose};
  connections[0].ending = kEndings[(flags >> 1) & 3];
  connections[1].ending = kEndings[(flags >> 3) & 3];
  if (flags & 0x20) connections[0].open_failure = "Host not found";
  int current = 0;
  for (std::size_t at = 1; at < size;) {
    std::size_t length = data[at++];
    if (length == 0) {
      current = 1;
      continue;
    }
    length = std::min(length, size - at);
    if (length > 0)
      connections[current].chunks.emplace_back(
          reinterpret_cast<const char*>(data + at), length);
    at += length;
  }

  // However the bytes are cut into receives, the body is the same.
  std::string in_pieces, at_once;
  const std::string whole_first = [&] {
    std::string whole;
    for (const std::string& chunk : connections[0].chunks) whole += chunk;
    return whole;
  }();
  if (ReadBody(connections[0].chunks, in_pieces) &&
      ReadBody({whole_first}, at_once) && in_pieces != at_once)
    __builtin_trap();

  FakePlatform fake;
  fake.tcp.connections = {connections[0], connections[1]};
  const std::string fallback = "192.0.2.10";
  const std::string zip = "/install/u.zip";
  const bool package_mode = flags & 1;
  FetchResult result;
  Transfer transfer{fake.tcp, fake.clock, fake.cancellation, {}};
  if (package_mode) {
    std::unique_ptr<ProgressWindow> window = fake.ui.CreateProgressWindow();
    ProgressDisplay progress(*window, fake.ui, fake.clock);
    result = FetchPackage(transfer, fake.files, progress, zip,
                          "http://server/u.zip", fallback);
  } else {
    result = FetchDocument(transfer, fake.files, zip, "http://server/u.zip",
                           fallback);
  }

  if (fake.tcp.is_open || fake.files.open_output_files != 0) __builtin_trap();
  if (!fake.ui.boxes.empty()) __builtin_trap();
  if (result.attempts.empty() || result.attempts.size() > 2) __builtin_trap();
  // Each request opens one connection: an attempt's redirects, then its
  // last request.
  std::size_t requests = 0;
  for (const Attempt& attempt : result.attempts) {
    if (attempt.redirects.size() > kMostRedirects) __builtin_trap();
    requests += attempt.redirects.size() + 1;
  }
  if (fake.tcp.opened.size() != requests) __builtin_trap();
  // Only a failed first attempt leads to a second one.
  if (!result.attempts[0].failure != (result.attempts.size() == 1))
    __builtin_trap();
  // The body comes from the last request's connection; past the two
  // scripted ones, nothing answers.
  const std::string body =
      requests <= 2 ? BodyPart(connections[requests - 1]) : std::string();
  const std::string& package = fake.files.files[zip];
  if (package_mode) {
    if (!result.text.empty()) __builtin_trap();
    if (!IsPrefix(package, body)) __builtin_trap();
  } else {
    if (!package.empty() || result.text.size() > kTextCap) __builtin_trap();
    if (!IsPrefix(result.text, body)) __builtin_trap();
    if (!fake.ui.progress.empty()) __builtin_trap();
  }
  // A body is only ever taken from a success.
  if (result.completed() &&
      !result.attempts.back().status_line.starts_with("HTTP/1."))
    __builtin_trap();
  return 0;
}
