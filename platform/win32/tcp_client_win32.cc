// The TCP client over Winsock.
#include "platform/win32/tcp_client_win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "platform/failure.h"

namespace {

using SteadyTime = std::chrono::steady_clock;

// Never returns, so callers need no path after it. Winsock codes are positive ints and go through
// the same text lookup as other system errors.
[[noreturn]] void Fail(int code) {
  throw Failure(SystemErrorText(static_cast<unsigned long>(code)));
}

// A host name takes precedence over an address, though the setters leave at most one of them
// filled. With neither, it fails with WSAEDESTADDRREQ.
sockaddr_in Resolve(const std::string& host, const std::string& address,
                    int port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<u_short>(port));
  if (!host.empty()) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0)
      Fail(rc);
    // The AF_INET hint makes the cast to sockaddr_in valid. Only the IP address is taken, since no
    // service was asked for and the port is already set; it is copied before the list is freed.
    peer.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  } else if (!address.empty()) {
    // inet_pton takes exactly four decimal parts of 0 to 255, nothing else.
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1)
      Fail(WSAEINVAL);
  } else {
    Fail(WSAEDESTADDRREQ);
  }
  return peer;
}

}  // namespace

Win32TcpClient::Win32TcpClient() {
  WSADATA data;
  // A constructor failure is only remembered; Open reports it.
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

Win32TcpClient::~Win32TcpClient() {
  // The socket has to be closed while Winsock is still running.
  Close();
  if (started_) WSACleanup();
}

void Win32TcpClient::SetHost(const std::string& host) {
  // Host and address replace each other, so the last setter called decides where the next Open
  // connects.
  host_ = host;
  address_.clear();
}

void Win32TcpClient::SetAddress(const std::string& address) {
  address_ = address;
  host_.clear();
}

void Win32TcpClient::SetTimeLimits(int open_ms, int receive_ms) {
  open_limit_ms_ = open_ms;
  receive_limit_ms_ = receive_ms;
}

bool Win32TcpClient::WaitFor(bool for_write, int limit_ms) {
  const auto deadline = SteadyTime::now() + std::chrono::milliseconds(limit_ms);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - SteadyTime::now());
  long ms = left.count() > 0 ? static_cast<long>(left.count()) : 0;
  // timeval takes seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket_, &ready);
  FD_SET(socket_, &failed);
  // A failed connect shows in the exception set, not the write set.
  int rc = select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr,
                  &failed, &limit);
  if (rc == SOCKET_ERROR) Fail(WSAGetLastError());
  // True also when only the exception set fired, so a caller waiting for a connect must still ask
  // the socket for its error.
  return rc > 0;
}

void Win32TcpClient::Open() {
  // Opening again starts from a clean state: the old socket, the unread bytes and the
  // end-of-stream mark are dropped.
  Close();
  if (!started_) Fail(WSANOTINITIALISED);
  sockaddr_in peer = Resolve(host_, address_, port_);
  socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) Fail(WSAGetLastError());
  // Must come before connect, which would otherwise block for as long as the system likes instead
  // of the open limit.
  u_long non_blocking = 1;
  ioctlsocket(socket_, FIONBIO, &non_blocking);
  if (connect(socket_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    int error = WSAGetLastError();
    // The connect is under way. After the wait, SO_ERROR overwrites `error` with its outcome: 0
    // when connected, or a code such as WSAECONNREFUSED.
    if (error == WSAEWOULDBLOCK) {
      int length = sizeof error;
      if (!WaitFor(true, open_limit_ms_))
        error = WSAETIMEDOUT;
      else if (getsockopt(socket_, SOL_SOCKET, SO_ERROR,
                          reinterpret_cast<char*>(&error), &length) != 0)
        error = WSAGetLastError();
    }
    if (error != 0) {
      // The code is already held in `error`, so closing the socket cannot disturb what Fail
      // reports.
      Close();
      Fail(error);
    }
  }
}

int Win32TcpClient::Send(std::string_view bytes) {
  if (socket_ == INVALID_SOCKET) return 0;
  size_t sent = 0;
  // send may take only part of the bytes: if it takes 60 of 100, the next call starts at 60 with
  // 40 left. The time limit applies to each wait for room, not to the whole transfer.
  while (sent < bytes.size()) {
    int n = send(socket_, bytes.data() + sent,
                 static_cast<int>(bytes.size() - sent), 0);
    if (n != SOCKET_ERROR) {
      sent += static_cast<size_t>(n);
    } else if (int error = WSAGetLastError(); error == WSAEWOULDBLOCK) {
      if (!WaitFor(true, receive_limit_ms_)) Fail(WSAETIMEDOUT);
    } else {
      Fail(error);
    }
  }
  return static_cast<int>(sent);
}

// Returns 0 when the peer has closed, when there is no open socket or when size is not positive; a
// time limit or a socket error throws. The socket is read only when nothing is left in
// read_ahead_.
int Win32TcpClient::Receive(char* buffer, int size) {
  if (size <= 0 || socket_ == INVALID_SOCKET) return 0;
  while (read_ahead_.empty()) {
    if (peer_closed_) return 0;
    if (!WaitFor(false, receive_limit_ms_)) Fail(WSAETIMEDOUT);
    int n = recv(socket_, read_ahead_.Space(), ReadAhead::kBlockSize, 0);
    if (n > 0) {
      read_ahead_.Filled(n);
    } else if (n == 0) {
      // The loop runs once more and returns 0 above; later calls do the same without touching the
      // socket.
      peer_closed_ = true;
    } else if (int error = WSAGetLastError(); error != WSAEWOULDBLOCK) {
      Fail(error);
    }
  }
  return read_ahead_.Take(buffer, size);
}

// May be called repeatedly, and runs from the destructor, Open and a failed connect. The host,
// port and time limits stay for the next Open.
void Win32TcpClient::Close() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
  peer_closed_ = false;
  read_ahead_.Clear();
}
