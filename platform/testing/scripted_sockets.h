// Socket calls that play a script: what the peer sends, cut into the
// pieces each receive gets, and how the connection ends. For the tests of
// the TCP front itself (its waits, its read-ahead, its TLS seam); the
// tests above the front use FakeTcpClient.
#pragma once

#include <deque>
#include <string>

#include "platform/socket_system.h"

class ScriptedSockets : public SocketSystem {
 public:
  /// The pieces the peer sends, each one receive's worth; an empty piece is
  /// a wait with nothing there. After the last the peer closes, unless
  /// `stall_at_end`, when every wait runs out.
  std::deque<std::string> pieces;
  bool stall_at_end = false;
  /// The most one SendSome takes; 0 for all.
  std::size_t send_most = 0;

  std::string sent;  // every byte the client sent
  int connects = 0;
  int closes = 0;

  std::uint32_t Resolve(const std::string& host) override;
  Socket StartConnect(std::uint32_t address, int port) override;
  bool Wait(Socket socket, bool for_write, int limit_ms) override;
  void FinishConnect(Socket) override {}
  std::size_t SendSome(Socket socket, std::string_view bytes) override;
  std::optional<std::size_t> ReceiveSome(Socket socket, char* buffer,
                                         std::size_t size) override;
  void Close(Socket) override { ++closes; }

 private:
  bool send_waited_ = false;
};
