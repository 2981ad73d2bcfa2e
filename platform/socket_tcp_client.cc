// The TCP client of every system over the system's socket calls.
#include "platform/socket_tcp_client.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/failure.h"

namespace {

std::string PeerName(const TcpPeer& peer) {
  // The host comes first here as it does in Open, so messages name what was really connected to,
  // for instance "proxy.example:3128".
  return (peer.host.empty() ? peer.address : peer.host) + ":" +
         std::to_string(peer.port);
}

}  // namespace

std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text) {
  std::uint32_t address = 0;
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t start = pos;
    unsigned value = 0;
    // Three digits at most keep `value` below 1000. A fourth digit is left standing and fails the
    // test for the dot or, in the last part, the test for the end.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' &&
           pos - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    const std::size_t digits = pos - start;
    // A leading zero is refused because some parsers read "010" as octal 8; a single "0" is fine.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
      return std::nullopt;
    address = address << 8 | value;
  }
  // Anything after the fourth part, even a blank or a dot, makes the text no address.
  if (pos != text.size()) return std::nullopt;
  // Network byte order: the first part in the lowest-addressed byte.
  const unsigned char bytes[4] = {static_cast<unsigned char>(address >> 24),
                                  static_cast<unsigned char>(address >> 16),
                                  static_cast<unsigned char>(address >> 8),
                                  static_cast<unsigned char>(address)};
  std::uint32_t network;
  static_assert(sizeof network == sizeof bytes);
  std::memcpy(&network, bytes, sizeof network);
  return network;
}

void SocketTcpClient::Open(const TcpPeer& peer, int limit_ms) {
  // Drops an earlier connection with all its buffers, so one client can be opened again and again.
  Close();
  peer_name_ = PeerName(peer);
  std::uint32_t address;
  if (!peer.host.empty()) {
    address = system_.Resolve(peer.host);
  } else if (peer.address.empty()) {
    throw Failure(ErrorKind::kUnreachable, "No server address is given",
                  "connect", peer_name_);
  } else if (std::optional<std::uint32_t> dotted =
                 ParseDottedIPv4(peer.address)) {
    address = *dotted;
  } else {
    throw Failure(ErrorKind::kUnreachable,
                  "\"" + peer.address + "\" is not an IPv4 address", "connect",
                  peer_name_);
  }
  // When this throws, `socket_` still holds kNoSocket from Close, so there is nothing to clean up.
  socket_ = system_.StartConnect(address, peer.port);
  try {
    // The time limit starts here, after the name has been resolved. Becoming writable only says
    // that the attempt has ended; FinishConnect tells whether it succeeded.
    WaitFor(true, Deadline(limit_ms), "connect");
    system_.FinishConnect(socket_);
  } catch (...) {
    // No half-open socket stays behind: Send and Receive then see kNoSocket and return 0.
    Close();
    throw;
  }
}

SocketTcpClient::TimePoint SocketTcpClient::Deadline(int limit_ms) {
  // A fixed moment rather than a duration, so that all the waits of one call share a single limit
  // instead of each starting it anew.
  return SteadyTime::now() + std::chrono::milliseconds(limit_ms);
}

void SocketTcpClient::WaitFor(bool for_write, TimePoint deadline,
                              const char* operation) {
  // Waits in slices, looking at the cancellation between them.
  constexpr std::chrono::milliseconds kSlice(200);
  for (;;) {
    if (cancellation_.Requested())
      throw Failure(ErrorKind::kCancelled, "The update was cancelled",
                    operation, peer_name_);
    // Negative once the deadline has passed; the clamp makes that a wait of 0, which still looks
    // at the socket once. With 500 ms left the slices are about 200, 200 and 100 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - SteadyTime::now());
    const auto slice = std::clamp(left, std::chrono::milliseconds(0), kSlice);
    if (system_.Wait(socket_, for_write, static_cast<int>(slice.count())))
      return;
    // A false from Wait may only mean that the slice is over, so the clock decides whether it is a
    // timeout.
    if (SteadyTime::now() >= deadline)
      throw Failure(ErrorKind::kTimedOut, "The server did not answer in time",
                    operation, peer_name_);
  }
}

void SocketTcpClient::SendRaw(std::string_view bytes, TimePoint deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Sending is tried first and waited for only when the system takes nothing; a partial send
    // continues with the rest. The deadline and the cancellation are looked at only in WaitFor.
    std::size_t n = system_.SendSome(socket_, bytes.substr(sent));
    if (n == 0) WaitFor(true, deadline, "send");
    sent += n;
  }
}

std::size_t SocketTcpClient::ReceiveInto(char* buffer, std::size_t size,
                                         TimePoint deadline) {
  for (;;) {
    // The end is remembered, so later calls return 0 without asking the system again. A receive of
    // 0 below sets the flag and comes back here.
    if (peer_closed_) return 0;
    std::optional<std::size_t> n = system_.ReceiveSome(socket_, buffer, size);
    if (!n)
      WaitFor(false, deadline, "receive");
    else if (*n == 0)
      peer_closed_ = true;
    else
      return *n;
  }
}

bool SocketTcpClient::ReceiveRaw(TimePoint deadline) {
  // Bytes still held must be taken first: reading a new block into Space() would overwrite them.
  if (!read_ahead_.empty()) return true;
  const std::size_t n =
      ReceiveInto(read_ahead_.Space(), ReadAhead::kBlockSize, deadline);
  if (n == 0) return false;
  read_ahead_.Filled(static_cast<int>(n));
  return true;
}

void SocketTcpClient::StartTls(const std::string& server_name, int limit_ms) {
  if (socket_ == SocketSystem::kNoSocket)
    throw Failure(ErrorKind::kUnreachable, "There is no connection", "tls",
                  peer_name_);
  // One deadline covers the whole handshake, however many rounds it takes.
  const TimePoint deadline = Deadline(limit_ms);
  std::unique_ptr<TlsSession> session = tls_.Connect(server_name);
  std::string to_send;
  std::string_view received;
  for (;;) {
    // `received` is empty in the first round, because the client speaks first. The output is sent
    // before `done` is looked at, since the last step may also leave bytes the server needs.
    const bool done = session->Handshake(received, to_send);
    SendRaw(to_send, deadline);
    to_send.clear();
    if (done) break;
    if (!ReceiveRaw(deadline))
      throw Failure(ErrorKind::kDamaged,
                    "The server ended the connection in the TLS handshake",
                    "tls", peer_name_);
    // The view points into the read-ahead block, so the next Handshake has to use it up before
    // ReceiveRaw fills that block again.
    received = read_ahead_.TakeAll();
  }
  // From here on Send seals and Receive opens; during the handshake the raw calls were used
  // directly.
  session_ = std::move(session);
  // The last bytes of the handshake may have brought records as well.
  session_closed_ = !session_->Open({}, plain_);
}

int SocketTcpClient::Send(std::string_view bytes, int limit_ms) {
  if (socket_ == SocketSystem::kNoSocket) return 0;
  const TimePoint deadline = Deadline(limit_ms);
  if (session_) {
    std::string sealed;
    session_->Seal(bytes, sealed);
    SendRaw(sealed, deadline);
  } else {
    SendRaw(bytes, deadline);
  }
  // Counts the caller's bytes, not the longer sealed ones. SendRaw either sends everything or
  // throws, so there is no partial count.
  return static_cast<int>(bytes.size());
}

int SocketTcpClient::Receive(char* buffer, int size, int limit_ms) {
  if (size <= 0 || socket_ == SocketSystem::kNoSocket) return 0;
  const TimePoint deadline = Deadline(limit_ms);
  if (!session_) {
    // A caller that takes whole blocks gets them straight from the socket,
    // without the copy through the read-ahead.
    if (read_ahead_.empty() && size >= ReadAhead::kBlockSize)
      return static_cast<int>(
          ReceiveInto(buffer, static_cast<std::size_t>(size), deadline));
    // Without TLS the peer's close is the ordinary end of the data and is reported as 0.
    if (!ReceiveRaw(deadline)) return 0;
    return read_ahead_.Take(buffer, size);
  }
  // Over TLS: hands out what the records held, opening more as needed.
  while (plain_taken_ == plain_.size()) {
    // Everything opened so far has been handed out. The loop goes on because a block may bring no
    // plain text, for example when it holds only part of a record.
    plain_.clear();
    plain_taken_ = 0;
    // Looked at only once `plain_` is used up, so text that arrived together with the close still
    // reaches the caller.
    if (session_closed_) return 0;
    // Only the session's own close (close_notify) ends it: the connection's
    // end alone may be anyone's cut on the way.
    if (!ReceiveRaw(deadline))
      throw Failure(ErrorKind::kDamaged,
                    "The server ended the connection without closing its TLS "
                    "session",
                    "receive", peer_name_);
    session_closed_ = !session_->Open(read_ahead_.TakeAll(), plain_);
  }
  // The rest stays for the next call: with 100 bytes opened and a `size` of 60, the first call
  // returns 60 and the second 40, without touching the socket.
  const std::size_t count =
      std::min(static_cast<std::size_t>(size), plain_.size() - plain_taken_);
  std::memcpy(buffer, plain_.data() + plain_taken_, count);
  plain_taken_ += count;
  return static_cast<int>(count);
}

void SocketTcpClient::Close() {
  // Harmless when nothing is open, which Open relies on for its first call.
  if (socket_ != SocketSystem::kNoSocket) system_.Close(socket_);
  socket_ = SocketSystem::kNoSocket;
  // All state of the old connection goes with it. A `peer_closed_` left set would make the next
  // connection look ended at once, and a session left behind would seal bytes for a server that
  // never took part in it.
  peer_closed_ = false;
  read_ahead_.Clear();
  session_.reset();
  plain_.clear();
  plain_taken_ = 0;
  session_closed_ = false;
}
