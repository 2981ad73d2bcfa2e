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
#include "platform/tls.h"

/// `text` as an IPv4 address in network byte order when it is exactly four
/// decimal numbers of 0 to 255 without leading zeros, separated by dots.
std::optional<std::uint32_t> ParseDottedIPv4(const std::string& text);

/// IPv4 only. Underneath, the socket never blocks, so that every wait is
/// bounded by its limit; to its caller it behaves as blocking. A wait looks
/// at `cancellation` several times a second and then throws Failure
/// (cancelled). TLS sessions come from `tls`.
class SocketTcpClient : public TcpClient {
 public:
  SocketTcpClient(SocketSystem& system, Cancellation& cancellation, Tls& tls)
      : system_(system), cancellation_(cancellation), tls_(tls) {}
  ~SocketTcpClient() override { Close(); }
  SocketTcpClient(const SocketTcpClient&) = delete;
  SocketTcpClient& operator=(const SocketTcpClient&) = delete;

  void Open(const TcpPeer& peer, int limit_ms) override;
  void StartTls(const std::string& server_name, int limit_ms) override;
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
  /// Sends every byte of `bytes` over the socket by `deadline`.
  void SendRaw(std::string_view bytes, TimePoint deadline);
  /// Receives up to `size` bytes into `buffer`, waiting for some until
  /// `deadline`; their count, 0 once the peer has closed.
  std::size_t ReceiveInto(char* buffer, std::size_t size, TimePoint deadline);
  /// Fills the read-ahead from the socket by `deadline` unless it holds
  /// bytes; false once it is empty and the peer has closed.
  bool ReceiveRaw(TimePoint deadline);

  SocketSystem& system_;
  Cancellation& cancellation_;
  Tls& tls_;
  std::unique_ptr<TlsSession> session_;  // while the connection is TLS
  std::string plain_;                    // opened and not yet handed out
  std::size_t plain_taken_ = 0;
  bool session_closed_ = false;
  SocketSystem::Socket socket_ = SocketSystem::kNoSocket;
  std::string peer_name_;  // for the failures' texts
  bool peer_closed_ = false;
  ReadAhead read_ahead_;
};
