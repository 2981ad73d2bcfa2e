// A blocking TCP client: the connection the HTTP transfer speaks over.
#pragma once

#include <string>
#include <string_view>

/// Where a connection goes: a host name to resolve, or else a dotted IPv4
/// address taken as it is.
struct TcpPeer {
  std::string host;     // resolved to its first IPv4 address when not empty
  std::string address;  // converted strictly, without any lookup
  int port = 80;
  bool operator==(const TcpPeer&) const = default;
};

class TcpClient {
 public:
  virtual ~TcpClient() = default;

  /// Connects to `peer`, closing any earlier connection first; waits at
  /// most `limit_ms`. Throws Failure when the peer is empty or invalid
  /// (unreachable), the host does not resolve (not found), the connection
  /// is refused (unreachable) or the limit passes (timed out).
  virtual void Open(const TcpPeer& peer, int limit_ms) = 0;
  /// Makes the open connection a TLS session with a server that must prove
  /// to be `server_name` (certificate chain to the system's trusted roots,
  /// name on the certificate), within `limit_ms`; from then on Send and
  /// Receive carry plain bytes through it. Throws Failure: untrusted for a
  /// certificate that fails a check, with the reason; damaged, unreachable
  /// or timed out as for any other failure of the connection.
  virtual void StartTls(const std::string& server_name, int limit_ms) = 0;
  /// Sends all of `bytes`, waiting at most `limit_ms` for room; returns the
  /// count sent, 0 when not connected. Throws Failure on an error.
  virtual int Send(std::string_view bytes, int limit_ms) = 0;
  /// Waits at most `limit_ms` for 1 to `size` bytes; returns their count,
  /// or 0 once the peer or this program has closed the connection (over
  /// TLS, the peer by closing its session, close_notify). Throws Failure on
  /// an error, when nothing arrives within the limit, and (damaged) when
  /// the peer ends a TLS connection without closing its session.
  /// Implementations read large blocks from the system ahead and hand them
  /// out in pieces, so that small receives stay cheap.
  virtual int Receive(char* buffer, int size, int limit_ms) = 0;
  /// Ends the connection and drops what was read ahead; harmless when it is
  /// already closed.
  virtual void Close() = 0;
};
