// The TCP client over POSIX sockets.
#include "platform/posix/tcp_client_posix.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "platform/failure.h"

namespace {

using SteadyTime = std::chrono::steady_clock;

[[noreturn]] void Fail(int code) { throw Failure(SystemErrorText(code)); }

// A host name wins over an address. The setters each clear the other's field, so the one called
// last decides, from the next Open on. With neither set the failure is EDESTADDRREQ.
sockaddr_in Resolve(const std::string& host, const std::string& address,
                    int port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  if (!host.empty()) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc == EAI_SYSTEM) Fail(errno);
    if (rc != 0) throw Failure(gai_strerror(rc));
    // The first result is copied before the list is freed; the hints limit the list to IPv4, so
    // the cast holds.
    peer.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  } else if (!address.empty()) {
    // inet_pton takes exactly four decimal parts of 0 to 255, nothing else.
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1)
      Fail(EINVAL);
  } else {
    Fail(EDESTADDRREQ);
  }
  return peer;
}

}  // namespace

void PosixTcpClient::SetHost(const std::string& host) {
  host_ = host;
  address_.clear();
}

void PosixTcpClient::SetAddress(const std::string& address) {
  address_ = address;
  host_.clear();
}

void PosixTcpClient::SetTimeLimits(int open_ms, int receive_ms) {
  open_limit_ms_ = open_ms;
  receive_limit_ms_ = receive_ms;
}

bool PosixTcpClient::WaitFor(short events, int limit_ms) {
  // The deadline is fixed once, so signals cannot stretch the wait: with a limit of 30000 ms and
  // an interruption after 10000, the next poll gets about 20000.
  const auto deadline = SteadyTime::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - SteadyTime::now());
    pollfd entry{socket_.get(), events, 0};
    // Clamped at 0, since a negative timeout would make poll wait without end. At 0 it still
    // checks once whether the socket is ready.
    int rc = poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) Fail(errno);
  }
}

void PosixTcpClient::Open() {
  // The old connection goes first, so it is gone even when resolving or connecting fails
  // afterwards.
  Close();
  sockaddr_in peer = Resolve(host_, address_, port_);
  socket_ = UniqueFd(
      socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_) Fail(errno);
  if (connect(socket_.get(), reinterpret_cast<sockaddr*>(&peer),
              sizeof peer) != 0) {
    if (errno != EINPROGRESS) {
      // Saved because Close may change errno.
      int code = errno;
      Close();
      Fail(code);
    }
    int error = 0;
    socklen_t length = sizeof error;
    // The socket becomes writable when the attempt ends, whether it worked or not; SO_ERROR then
    // tells which. A connect that succeeds at once skips this whole part.
    if (!WaitFor(POLLOUT, open_limit_ms_)) {
      error = ETIMEDOUT;
    } else if (getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error,
                          &length) != 0) {
      error = errno;
    }
    if (error != 0) {
      Close();
      Fail(error);
    }
  }
}

int PosixTcpClient::Send(std::string_view bytes) {
  if (!socket_) return 0;
  size_t sent = 0;
  // One send may take only part of the bytes, so the loop goes on from `sent` until all are handed
  // over. A failure on the way does not tell the caller how many had already gone.
  while (sent < bytes.size()) {
    ssize_t n = send(socket_.get(), bytes.data() + sent, bytes.size() - sent,
                     MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Sending shares the receive limit, and the limit applies to each wait for buffer space, not
      // to the whole message.
      if (!WaitFor(POLLOUT, receive_limit_ms_)) Fail(ETIMEDOUT);
    } else if (errno != EINTR) {
      Fail(errno);
    }
  }
  return static_cast<int>(sent);
}

int PosixTcpClient::Receive(char* buffer, int size) {
  if (size <= 0 || !socket_) return 0;
  // The socket is read only when the buffer is empty. If a block of 500 bytes arrived and the
  // caller takes 100 at a time, the next four calls do not touch the socket. After a readiness
  // that yields nothing the loop waits again with the full limit.
  while (read_ahead_.empty()) {
    if (peer_closed_) return 0;
    if (!WaitFor(POLLIN, receive_limit_ms_)) Fail(ETIMEDOUT);
    ssize_t n = recv(socket_.get(), read_ahead_.Space(), ReadAhead::kBlockSize,
                     0);
    if (n > 0) {
      read_ahead_.Filled(static_cast<int>(n));
    } else if (n == 0) {
      // Remembered, so later calls return 0 without another wait or read until Close or Open
      // resets it.
      peer_closed_ = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      Fail(errno);
    }
  }
  return read_ahead_.Take(buffer, size);
}

void PosixTcpClient::Close() {
  socket_.Reset();
  peer_closed_ = false;
  // Bytes left over from this connection would otherwise be handed out as the start of the next
  // one.
  read_ahead_.Clear();
}
