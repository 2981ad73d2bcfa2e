// A blocking TCP client: the connection the HTTP transfer speaks over.
#pragma once

#include <string>
#include <string_view>

class TcpClient {
 public:
  virtual ~TcpClient() = default;

  /// The peer by host name, resolved at Open to its first IPv4 address.
  /// Setting it clears the address. Only while closed.
  virtual void SetHost(const std::string& host) = 0;
  /// The peer by dotted IPv4 address, converted strictly without any
  /// lookup. Setting it clears the host. Only while closed.
  virtual void SetAddress(const std::string& address) = 0;
  virtual void SetPort(int port) = 0;
  /// How long Open waits for the connection and each Receive (and Send)
  /// for the peer, in milliseconds. Only while closed.
  virtual void SetTimeLimits(int open_ms, int receive_ms) = 0;

  /// Connects; throws Failure when the peer is empty or invalid, does not
  /// resolve, cannot be reached, or within the time limit for opening.
  virtual void Open() = 0;
  /// Sends all of `bytes`; returns the count sent, 0 when not connected.
  /// Throws Failure on an error.
  virtual int Send(std::string_view bytes) = 0;
  /// Waits for 1 to `size` bytes; returns their count, or 0 once the peer
  /// or this program has closed the connection. Throws Failure on an error
  /// or when no byte arrives within the time limit for receiving.
  /// Implementations read large blocks from the system ahead and hand them
  /// out in pieces, so that small receives stay cheap.
  virtual int Receive(char* buffer, int size) = 0;
  /// Ends the connection and drops what was read ahead; harmless when it is
  /// already closed.
  virtual void Close() = 0;
};
