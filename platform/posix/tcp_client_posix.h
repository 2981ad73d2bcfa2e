// The TCP client over POSIX sockets.
#pragma once

#include <string>

#include "platform/posix/unique_fd.h"
#include "platform/read_ahead.h"
#include "platform/tcp_client.h"

/// IPv4 only. The socket is non-blocking underneath so that every wait can
/// be bounded by a time limit; to its caller it behaves as blocking.
class PosixTcpClient : public TcpClient {
 public:
  void SetHost(const std::string& host) override;
  void SetAddress(const std::string& address) override;
  void SetPort(int port) override { port_ = port; }
  void SetTimeLimits(int open_ms, int receive_ms) override;

  /// Resolves the host with getaddrinfo (first IPv4 address) or converts
  /// the address with inet_pton, then connects within the open limit.
  void Open() override;
  int Send(std::string_view bytes) override;
  int Receive(char* buffer, int size) override;
  void Close() override;

 private:
  // Waits until the socket is ready for `events`; false at the time limit.
  bool WaitFor(short events, int limit_ms);

  std::string host_;
  std::string address_;
  int port_ = 0;
  int open_limit_ms_ = 15000;
  int receive_limit_ms_ = 30000;
  UniqueFd socket_;
  bool peer_closed_ = false;
  ReadAhead read_ahead_;
};
