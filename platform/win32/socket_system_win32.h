// The socket calls of Winsock, for the TCP front.
#pragma once

#include "platform/socket_system.h"

class Win32SocketSystem : public SocketSystem {
 public:
  /// Starts Winsock 2.2; a failure shows at the first connection.
  Win32SocketSystem();
  ~Win32SocketSystem() override;
  Win32SocketSystem(const Win32SocketSystem&) = delete;
  Win32SocketSystem& operator=(const Win32SocketSystem&) = delete;

  std::uint32_t Resolve(const std::string& host) override;
  Socket StartConnect(std::uint32_t address, int port) override;
  bool Wait(Socket socket, bool for_write, int limit_ms) override;
  void FinishConnect(Socket socket) override;
  std::size_t SendSome(Socket socket, std::string_view bytes) override;
  std::optional<std::size_t> ReceiveSome(Socket socket, char* buffer,
                                         std::size_t size) override;
  void Close(Socket socket) override;

 private:
  int startup_error_ = 0;
};
