// The socket calls of a POSIX system, for the TCP front.
#include "platform/posix/socket_system_posix.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/system_error.h"

namespace {

int Fd(SocketSystem::Socket socket) { return static_cast<int>(socket); }

// getaddrinfo's own codes.
Failure ResolveFailure(int code, const std::string& host) {
  // The cause is in errno here, so it has to be read before another call replaces it.
  if (code == EAI_SYSTEM) return LastSystemFailure("resolve", host);
  // The remaining codes, such as EAI_AGAIN for a name server that gives no answer, count as
  // unreachable.
  const ErrorKind kind = code == EAI_NONAME || code == EAI_NODATA
                             ? ErrorKind::kNotFound
                         : code == EAI_MEMORY ? ErrorKind::kOutOfMemory
                                              : ErrorKind::kUnreachable;
  return Failure(kind, gai_strerror(code), "resolve", host);
}

}  // namespace

std::uint32_t PosixSocketSystem::Resolve(const std::string& host) {
  addrinfo hints{};
  // Only IPv4 results are asked for, which is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0)
    throw ResolveFailure(rc, host);
  // The first address of the list, copied out before the list is freed. It stays in network byte
  // order, and StartConnect stores it without converting it.
  const std::uint32_t address =
      reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

SocketSystem::Socket PosixSocketSystem::StartConnect(std::uint32_t address,
                                                     int port) {
  // Non-blocking, so connect returns at once, usually with EINPROGRESS. The caller then waits for
  // writing and asks FinishConnect how it ended.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw LastSystemFailure("connect");
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  peer.sin_addr.s_addr = address;
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 &&
      errno != EINPROGRESS) {
    // Built before close, which may overwrite errno.
    Failure failure = LastSystemFailure("connect");
    close(fd);
    throw failure;
  }
  return fd;
}

bool PosixSocketSystem::Wait(Socket socket, bool for_write, int limit_ms) {
  pollfd entry{Fd(socket), static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  // An interrupted wait returns false just like an expired one, so false does not prove that
  // limit_ms has passed. True can also mean an error or a hang-up on the socket, which the next
  // call on it reports. A negative limit waits without end.
  int rc = poll(&entry, 1, limit_ms);
  if (rc < 0 && errno != EINTR) throw LastSystemFailure("wait");
  return rc > 0;
}

void PosixSocketSystem::FinishConnect(Socket socket) {
  int error = 0;
  socklen_t length = sizeof error;
  // Meaningful only after Wait has reported the socket writable: while the connection is still
  // being made the pending error reads as 0, which would pass for success. Reading it also clears
  // it.
  if (getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
    error = errno;
  if (error != 0) throw SystemFailure(error, "connect");
}

std::size_t PosixSocketSystem::SendSome(Socket socket, std::string_view bytes) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that would
    // end the process. The count may be less than was asked for, and the caller sends the rest.
    ssize_t n = send(Fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n);
    // The send buffer is full: 0 tells the caller to wait for writing and try again.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) throw LastSystemFailure("send");
  }
}

std::optional<std::size_t> PosixSocketSystem::ReceiveSome(Socket socket,
                                                          char* buffer,
                                                          std::size_t size) {
  for (;;) {
    ssize_t n = recv(Fd(socket), buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    // Nothing has arrived yet. This is kept apart from 0, which for a nonzero size means that the
    // peer has closed its side.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) throw LastSystemFailure("receive");
  }
}

void PosixSocketSystem::Close(Socket socket) { close(Fd(socket)); }
