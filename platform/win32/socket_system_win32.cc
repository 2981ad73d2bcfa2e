// The socket calls of Winsock, for the TCP front.
#include "platform/win32/socket_system_win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/system_error.h"

namespace {

SOCKET Handle(SocketSystem::Socket socket) {
  return static_cast<SOCKET>(socket);
}

// Must come before any other socket call, which could replace the thread's last error.
Failure LastSocketFailure(const char* operation) {
  return SystemFailure(static_cast<unsigned long>(WSAGetLastError()),
                       operation);
}

}  // namespace

Win32SocketSystem::Win32SocketSystem() {
  WSADATA data;
  // The result is kept, not thrown: Resolve and StartConnect report it when they are first used.
  startup_error_ = WSAStartup(MAKEWORD(2, 2), &data);
}

Win32SocketSystem::~Win32SocketSystem() {
  // Only a successful WSAStartup may be balanced by a WSACleanup.
  if (startup_error_ == 0) WSACleanup();
}

std::uint32_t Win32SocketSystem::Resolve(const std::string& host) {
  if (startup_error_ != 0)
    throw SystemFailure(static_cast<unsigned long>(startup_error_), "resolve",
                        host);
  addrinfo hints{};
  // IPv4 only, since the result has to fit the 32-bit address returned.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0)
    throw SystemFailure(static_cast<unsigned long>(rc), "resolve", host);
  // The first address found is taken, in network byte order, as StartConnect expects it. It is
  // copied out before the list that holds it is freed.
  const std::uint32_t address =
      reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

SocketSystem::Socket Win32SocketSystem::StartConnect(std::uint32_t address,
                                                     int port) {
  if (startup_error_ != 0)
    throw SystemFailure(static_cast<unsigned long>(startup_error_), "connect");
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) throw LastSocketFailure("connect");
  u_long non_blocking = 1;
  // Set before connect, which then returns at once with WSAEWOULDBLOCK while the connection is
  // being made. The outcome is learnt later, through Wait for writing and then FinishConnect.
  ioctlsocket(socket, FIONBIO, &non_blocking);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<u_short>(port));
  peer.sin_addr.s_addr = address;
  if (connect(socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    // Built before closesocket, which may overwrite the error code.
    Failure failure = LastSocketFailure("connect");
    closesocket(socket);
    throw failure;
  }
  return static_cast<Socket>(socket);
}

bool Win32SocketSystem::Wait(Socket socket, bool for_write, int limit_ms) {
  // Whole seconds, then the rest in microseconds: 2500 ms becomes 2 s and 500000 us.
  timeval limit{limit_ms / 1000, (limit_ms % 1000) * 1000};
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(Handle(socket), &ready);
  FD_SET(Handle(socket), &failed);
  // A failed connect shows in the exception set, not the write set.
  int rc = select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr,
                  &failed, &limit);
  if (rc == SOCKET_ERROR) throw LastSocketFailure("wait");
  // False means that the limit passed. True also covers a socket in the exception set, so it does
  // not by itself mean that a connect succeeded.
  return rc > 0;
}

void Win32SocketSystem::FinishConnect(Socket socket) {
  int error = 0;
  int length = sizeof error;
  // SO_ERROR holds the result of the connect that ran in the background, 0 for success; if the
  // query itself fails, its own error is reported instead.
  if (getsockopt(Handle(socket), SOL_SOCKET, SO_ERROR,
                 reinterpret_cast<char*>(&error), &length) != 0)
    error = WSAGetLastError();
  if (error != 0)
    throw SystemFailure(static_cast<unsigned long>(error), "connect");
}

std::size_t Win32SocketSystem::SendSome(Socket socket, std::string_view bytes) {
  // send takes an int, so a larger size is cut to 1 GiB (0x40000000) before the cast. The caller
  // has to go by the count returned, since fewer bytes than given may be sent.
  const int size =
      bytes.size() > 0x40000000 ? 0x40000000 : static_cast<int>(bytes.size());
  int n = send(Handle(socket), bytes.data(), size, 0);
  if (n != SOCKET_ERROR) return static_cast<std::size_t>(n);
  // 0 for a non-empty `bytes` means that the send buffer is full for now; Wait for writing tells
  // when to try again.
  if (WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  throw LastSocketFailure("send");
}

std::optional<std::size_t> Win32SocketSystem::ReceiveSome(Socket socket,
                                                          char* buffer,
                                                          std::size_t size) {
  const int wanted = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  int n = recv(Handle(socket), buffer, wanted, 0);
  // With a non-zero size, 0 means that the peer has closed its side, whereas nullopt below means
  // that nothing has arrived yet. The two must stay distinct, or a quiet connection would look
  // like a finished one.
  if (n != SOCKET_ERROR) return static_cast<std::size_t>(n);
  if (WSAGetLastError() == WSAEWOULDBLOCK) return std::nullopt;
  throw LastSocketFailure("receive");
}

void Win32SocketSystem::Close(Socket socket) { closesocket(Handle(socket)); }
