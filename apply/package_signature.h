// Ed25519 signatures that bind an update package to the version announced
// for it, so that neither an altered package nor an old package announced
// under a newer version is installed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

/// Reads the next bytes of the package into `buffer`; returns their count,
/// 0 at the end. Throws Failure when the package cannot be read.
using PackageReader = std::function<std::size_t(char* buffer, std::size_t size)>;

/// The message a signature covers, in full:
///   "update-package-v1" LF <version> LF <SHA-256 of the package, lower-case
///   hex> LF
std::string SignedMessage(std::string_view version, std::string_view sha256_hex);

/// Lower-case hex SHA-256 of everything `read` yields.
std::string PackageSha256Hex(const PackageReader& read);

/// SHA-256 of bytes that arrive piece by piece, as a download's do.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  /// Starts over, as if nothing had been added.
  void Reset();
  void Add(std::string_view bytes);
  /// Lower-case hex of what was added since the start.
  std::string Hex() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

enum class SignatureCheck {
  kValid,
  kMissing,    // no signature was published
  kMalformed,  // not base64 of 64 bytes, or the public key is unusable
  kInvalid,    // does not match the package and version
};

/// Checks `signature_base64` (from the update document) over the package
/// that `read` yields and `version`, against `public_key_base64`.
SignatureCheck VerifyPackageSignature(std::string_view public_key_base64,
                                      std::string_view version,
                                      std::string_view signature_base64,
                                      const PackageReader& read);

/// The same check, of a package whose SHA-256 (lower-case hex) is known.
SignatureCheck VerifySignatureOfHash(std::string_view public_key_base64,
                                     std::string_view version,
                                     std::string_view signature_base64,
                                     std::string_view sha256_hex);

/// Decodes standard base64 (padding required, no blanks) into exactly
/// `size` bytes; false when the text is not that.
bool DecodeBase64(std::string_view text, unsigned char* out, std::size_t size);
/// Standard base64 with padding.
std::string EncodeBase64(const unsigned char* data, std::size_t size);
