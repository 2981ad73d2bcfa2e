// The TCP client of every system: the peer, the time limits and the
// read-ahead are decided here once; the system's own calls come from a
// SocketSystem.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/cancellation.h"
#include "platform/read_ahead.h"
#include "platform/socket_system.h"
#include "platform/tcp_client.h"

/// `text` as an IPv4 address in network byte order when it is exactly four
/// decimal numbers of 0 to 255 without leading zeros, separated by dots.
std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text);

/// IPv4 only. Underneath, the socket never blocks, so that every wait is
/// bounded by its limit; to its caller it behaves as blocking. A wait looks
/// at `cancellation` several times a second and then throws Failure
/// (cancelled).
class SocketTcpClient : public TcpClient {
 public:
  SocketTcpClient(SocketSystem& system, Cancellation& cancellation)
      : system_(system), cancellation_(cancellation) {}
  ~SocketTcpClient() override { Close(); }
  SocketTcpClient(const SocketTcpClient&) = delete;
  SocketTcpClient& operator=(const SocketTcpClient&) = delete;

  void Open(const TcpPeer& peer, int limit_ms) override;
  int Send(std::string_view bytes, int limit_ms) override;
  int Receive(char* buffer, int size, int limit_ms) override;
  void Close() override;

 private:
  using SteadyTime = std::chrono::steady_clock;
  using TimePoint = SteadyTime::time_point;

  static TimePoint Deadline(int limit_ms);
  /// Waits for the socket until `deadline`; throws Failure (timed out, with
  /// `operation`) when it passes.
  void WaitFor(bool for_write, TimePoint deadline, const char* operation);

  SocketSystem& system_;
  Cancellation& cancellation_;
  SocketSystem::Socket socket_ = SocketSystem::kNoSocket;
  std::string peer_name_;  // for the failures' texts
  bool peer_closed_ = false;
  ReadAhead read_ahead_;
};
