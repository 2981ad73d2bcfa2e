// TLS for the TCP front: a client session that works on bytes in memory.
// The front moves the bytes over the connection, with its time limits and
// its cancellation; the session only turns them into records and back.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class TlsSession {
 public:
  virtual ~TlsSession() = default;

  /// Steps the handshake with `received` (the peer's bytes since the last
  /// call; none at the first) and adds what is to be sent next to
  /// `to_send`. True once the handshake is complete and the peer's
  /// certificate has passed every check. Throws Failure: untrusted, with
  /// the reason, for a certificate that fails a check; damaged for a peer
  /// that does not speak TLS 1.2 or later.
  virtual bool Handshake(std::string_view received, std::string& to_send) = 0;

  /// Seals `plain` into records added to `to_send`.
  virtual void Seal(std::string_view plain, std::string& to_send) = 0;

  /// Opens the records in `received`, holding a record that is not yet
  /// whole for the next call, and adds their content to `plain`. False once
  /// the peer has closed the session. Throws Failure (damaged).
  virtual bool Open(std::string_view received, std::string& plain) = 0;
};

class Tls {
 public:
  virtual ~Tls() = default;
  /// A session with a server that must prove to be `server_name`, which it
  /// is also told (Server Name Indication). Throws Failure when TLS cannot
  /// be set up at all.
  virtual std::unique_ptr<TlsSession> Connect(
      const std::string& server_name) = 0;
};
