// The system's socket calls as the TCP front needs them, each with its
// errors already translated into Failures of the portable kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class SocketSystem {
 public:
  /// A socket of the system; kNoSocket for none.
  using Socket = std::intptr_t;
  static constexpr Socket kNoSocket = -1;

  virtual ~SocketSystem() = default;

  /// The first IPv4 address of `host`, in network byte order. Throws
  /// Failure (not found, or unreachable when no resolver answers).
  virtual std::uint32_t Resolve(const std::string& host) = 0;
  /// A new non-blocking socket that has started to connect to `address`
  /// (network byte order) and `port`; the connection may still be in
  /// progress. Throws Failure when it cannot even start.
  virtual Socket StartConnect(std::uint32_t address, int port) = 0;
  /// Waits at most `limit_ms` until `socket` can be written (`for_write`:
  /// also the end of a connection attempt) or read; false at the limit.
  virtual bool Wait(Socket socket, bool for_write, int limit_ms) = 0;
  /// Throws Failure when the connection attempt on `socket` failed.
  virtual void FinishConnect(Socket socket) = 0;
  /// Sends what the system takes at once; 0 when it would have to wait.
  virtual std::size_t SendSome(Socket socket, std::string_view bytes) = 0;
  /// Receives what has arrived; 0 once the peer has closed, nullopt when
  /// nothing is there yet.
  virtual std::optional<std::size_t> ReceiveSome(Socket socket, char* buffer,
                                                 std::size_t size) = 0;
  virtual void Close(Socket socket) = 0;
};
