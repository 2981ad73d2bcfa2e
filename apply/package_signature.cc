// Ed25519 signatures over an update package and its version.
#include "apply/package_signature.h"

#include <sodium.h>
#ifdef UPDATE_OPENSSL_SHA256
#include <openssl/evp.h>
#endif

#include <memory>
#include <new>
#include <optional>
#include <vector>

std::string SignedMessage(std::string_view version,
                          std::string_view sha256_hex) {
  // The signer must build exactly these bytes: for version "2.0" they are "update-package-v1",
  // "2.0" and the hash, each followed by a line break. Changing any of them makes existing
  // signatures invalid. The hash is signed as text, so the case of its hex digits matters.
  std::string message = "update-package-v1\n";
  message.append(version);
  message += '\n';
  message.append(sha256_hex);
  message += '\n';
  return message;
}

namespace {

// The publisher's key and a signature, decoded.
struct SignatureParts {
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  unsigned char signature[crypto_sign_BYTES];
};

// Decodes the key and the signature into `parts`; the verdict when they
// cannot be, which needs no package.
std::optional<SignatureCheck> Decode(std::string_view public_key_base64,
                                     std::string_view signature_base64,
                                     SignatureParts& parts) {
  // Tested first, so an absent signature is reported as missing even when the key is unusable too.
  if (signature_base64.empty()) return SignatureCheck::kMissing;
  // Returns 1 when the library is already set up, so calling it for each check is fine; a negative
  // result alone means failure.
  if (sodium_init() < 0) return SignatureCheck::kMalformed;
  // A public key that cannot be decoded gives the same verdict as a bad signature.
  if (!DecodeBase64(public_key_base64, parts.key, sizeof parts.key) ||
      !DecodeBase64(signature_base64, parts.signature, sizeof parts.signature))
    return SignatureCheck::kMalformed;
  return std::nullopt;
}

SignatureCheck Verify(const SignatureParts& parts, std::string_view version,
                      std::string_view sha256_hex) {
  const std::string message = SignedMessage(version, sha256_hex);
  return crypto_sign_verify_detached(
             parts.signature,
             reinterpret_cast<const unsigned char*>(message.data()),
             message.size(), parts.key) == 0
             ? SignatureCheck::kValid
             : SignatureCheck::kInvalid;
}

}  // namespace

std::string PackageSha256Hex(const PackageReader& read) {
  Sha256 hash;
  std::vector<char> buffer(64 * 1024);
  // A read of 0 bytes ends the package. The fixed buffer keeps the memory used independent of its
  // size.
  while (std::size_t n = read(buffer.data(), buffer.size()))
    hash.Add({buffer.data(), n});
  return hash.Hex();
}

#ifdef UPDATE_OPENSSL_SHA256

// OpenSSL's, which uses the processor's SHA instructions where it has them.
struct Sha256::State {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> hash{EVP_MD_CTX_new(),
                                                          EVP_MD_CTX_free};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // Must come before Reset, which uses the context.
  if (!state_->hash) throw std::bad_alloc();
  Reset();
}
// Defaulted here and not in the class, because destroying the unique_ptr needs the complete State.
Sha256::~Sha256() = default;

void Sha256::Reset() {
  // Starts a new hash in the same context and drops what was added before. The failures of
  // OpenSSL's calls surface as bad_alloc throughout this class.
  if (EVP_DigestInit_ex(state_->hash.get(), EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
}

void Sha256::Add(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->hash.get(), bytes.data(), bytes.size()) != 1)
    throw std::bad_alloc();
}

std::string Sha256::Hex() const {
  // Finishing a context ends its hash, so a copy is finished instead. The object itself is
  // unchanged, and more bytes can be added after a call to Hex.
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> copy(EVP_MD_CTX_new(),
                                                          EVP_MD_CTX_free);
  unsigned char digest[crypto_hash_sha256_BYTES];
  unsigned int size = 0;
  // The order matters: the copy must exist before it is filled, and be filled before it is
  // finished. `size` is then the digest's length, 32 for SHA-256.
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), state_->hash.get()) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest, &size) != 1 ||
      size != sizeof digest)
    throw std::bad_alloc();
  // Two digits per byte and the terminating zero that sodium_bin2hex writes: 65 characters, with
  // the digits in lower case, as in the other build.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

#else

struct Sha256::State {
  crypto_hash_sha256_state hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { Reset(); }
Sha256::~Sha256() = default;

void Sha256::Reset() { crypto_hash_sha256_init(&state_->hash); }

void Sha256::Add(std::string_view bytes) {
  crypto_hash_sha256_update(
      &state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()),
      bytes.size());
}

std::string Sha256::Hex() const {
  // The state is a plain struct, so an assignment is a full copy; finishing the copy leaves the
  // running hash usable.
  crypto_hash_sha256_state copy = state_->hash;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&copy, digest);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

#endif

bool DecodeBase64(std::string_view text, unsigned char* out,
                  std::size_t size) {
  std::size_t decoded = 0;
  const char* end = nullptr;
  // With `end` given, libsodium stops at the first character it cannot use without reporting an
  // error, so the comparison of `end` refuses trailing text such as a line break. The comparison
  // of `decoded` refuses input that is too short. This variant expects padding: a key of 32 bytes
  // takes 44 characters.
  return sodium_base642bin(out, size, text.data(), text.size(), nullptr,
                           &decoded, &end,
                           sodium_base64_VARIANT_ORIGINAL) == 0 &&
         end == text.data() + text.size() && decoded == size;
}

std::string EncodeBase64(const unsigned char* data, std::size_t size) {
  // The length counts the terminating zero: 32 bytes need 45 characters, of which 44 remain.
  std::string text(
      sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), data, size,
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

SignatureCheck VerifyPackageSignature(std::string_view public_key_base64,
                                      std::string_view version,
                                      std::string_view signature_base64,
                                      const PackageReader& read) {
  SignatureParts parts;
  // Decoded before the package is read, so an unusable key or signature costs no hashing.
  if (std::optional<SignatureCheck> verdict =
          Decode(public_key_base64, signature_base64, parts))
    return *verdict;
  return Verify(parts, version, PackageSha256Hex(read));
}

SignatureCheck VerifySignatureOfHash(std::string_view public_key_base64,
                                     std::string_view version,
                                     std::string_view signature_base64,
                                     std::string_view sha256_hex) {
  SignatureParts parts;
  if (std::optional<SignatureCheck> verdict =
          Decode(public_key_base64, signature_base64, parts))
    return *verdict;
  // The caller answers for the hash: it must be that of the package's bytes, in the lower-case hex
  // that Sha256::Hex gives.
  return Verify(parts, version, sha256_hex);
}
