// The socket calls of a POSIX system, for the TCP front.
#pragma once

#include "platform/socket_system.h"

// Holds no state: a socket is a bare descriptor that the caller must Close. A connection takes
// Resolve, StartConnect, Wait for writing and FinishConnect, in that order. System errors are
// thrown as Failures, except in Close.
class PosixSocketSystem : public SocketSystem {
 public:
  std::uint32_t Resolve(const std::string& host) override;
  Socket StartConnect(std::uint32_t address, int port) override;
  bool Wait(Socket socket, bool for_write, int limit_ms) override;
  void FinishConnect(Socket socket) override;
  std::size_t SendSome(Socket socket, std::string_view bytes) override;
  std::optional<std::size_t> ReceiveSome(Socket socket, char* buffer,
                                         std::size_t size) override;
  void Close(Socket socket) override;
};
