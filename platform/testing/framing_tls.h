// A stand-in for TLS with a wire format simple enough for a test's peer to
// speak: the seam between the TCP front and a session is tested with it,
// without certificates.
//
// The client says kHello; the peer answers kAccept (or kRefuse, which
// fails as an untrusted certificate would). Then every record is a length
// byte and that many bytes, each XORed with kMask; a length of 0 closes the
// session.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/tls.h"

class FramingTls : public Tls {
 public:
  static constexpr std::string_view kHello = "\x16hello";
  static constexpr std::string_view kAccept = "\x16ok";
  static constexpr std::string_view kRefuse = "\x16no";
  static constexpr char kMask = 0x5A;

  /// `bytes` as the peer would send them: records of at most `most` bytes
  /// each.
  static std::string Records(std::string_view bytes, std::size_t most = 255);
  /// The record that closes the session.
  static std::string CloseRecord() { return std::string(1, '\0'); }

  std::unique_ptr<TlsSession> Connect(const std::string& server_name) override;

  std::vector<std::string> names;  // every Connect's server name
};
