// The TCP client over Winsock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/read_ahead.h"
#include "platform/tcp_client.h"

/// IPv4 only. The socket is non-blocking underneath so that every wait can
/// be bounded by a time limit; to its caller it behaves as blocking.
class Win32TcpClient : public TcpClient {
 public:
  Win32TcpClient();
  ~Win32TcpClient() override;
  Win32TcpClient(const Win32TcpClient&) = delete;
  Win32TcpClient& operator=(const Win32TcpClient&) = delete;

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
  // Waits until the socket can be written (`for_write`) or read; false at
  // the time limit.
  bool WaitFor(bool for_write, int limit_ms);

  bool started_ = false;
  std::string host_;
  std::string address_;
  int port_ = 0;
  int open_limit_ms_ = 15000;
  int receive_limit_ms_ = 30000;
  // A SOCKET; ~0 (INVALID_SOCKET) while closed.
  std::uintptr_t socket_ = ~std::uintptr_t{0};
  bool peer_closed_ = false;
  ReadAhead read_ahead_;
};
