/*
 * Checks the signature code against keys and signatures made directly with libsodium, and its
 * SHA-256 against published digests. A publisher signs the text that SignedMessage builds from a
 * version and a package hash, and the verifier has to rebuild that same text from the version it
 * is given and the bytes a reader yields. The cases then change one input at a time, so each
 * expected result points to a single cause.
 */
#include "apply/package_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "base/failure.h"

namespace {

// A publisher's key pair and what it signs, made with libsodium directly.
struct Publisher {
  Publisher() {
    // sodium_init returns 1 when the library is already set up, as for the second key pair in a
    // process, so only a negative result is a failure.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key, secret_key);
  }
  std::string PublicKey() const {
    return EncodeBase64(public_key, sizeof public_key);
  }
  std::string Sign(const std::string& message) const {
    unsigned char signature[crypto_sign_BYTES];
    // The length output may be null because a detached signature always fills crypto_sign_BYTES.
    crypto_sign_detached(signature, nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key);
    return EncodeBase64(signature, sizeof signature);
  }
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
};

PackageReader ReaderOf(const std::string& bytes) {
  // The position is shared by every copy of the returned function, so a reader yields its bytes
  // once and each check needs a new one.
  auto offset = std::make_shared<std::size_t>(0);
  return [bytes, offset](char* buffer, std::size_t size) {
    // At the end the offset equals the length, where copy returns 0 instead of throwing; that 0 is
    // the reader's end mark.
    std::size_t count = bytes.copy(buffer, size, *offset);
    *offset += count;
    return count;
  };
}

std::string Sha256Hex(const std::string& bytes) {
  return PackageSha256Hex(ReaderOf(bytes));
}

}  // namespace

TEST(SignedMessageTest, IsTheDocumentedText) {
  EXPECT_EQ(SignedMessage("2.0", "ab12"), "update-package-v1\n2.0\nab12\n");
  // The well-known digest of "abc" shows the hash is SHA-256 in lower case.
  EXPECT_EQ(Sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Large packages are read in pieces: the well-known digest of a million
  // "a"s, and the same when the bytes arrive in uneven pieces, looked at
  // on the way, and again after a start over.
  const std::string million(1000000, 'a');
  const std::string expected =
      "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  EXPECT_EQ(Sha256Hex(million), expected);
  Sha256 pieces;
  pieces.Add("not this");
  pieces.Reset();
  // The offset advances by the old size before the size grows, giving pieces of 1, 998, 1995 bytes
  // at offsets 0, 1, 999; substr shortens the last one.
  for (std::size_t at = 0, size = 1; at < million.size();
       at += size, size += 997) {
    pieces.Add(std::string_view(million).substr(at, size));
    // Taking the digest midway must leave the running state untouched, or the final comparison
    // fails.
    if (at == 0) {
      EXPECT_EQ(pieces.Hex(), Sha256Hex("a"));
    }
  }
  EXPECT_EQ(pieces.Hex(), expected);
}

TEST(VerifyPackageSignatureTest, AcceptsOnlyThePublishersSignatureOfThisPackageAndVersion) {
  const Publisher publisher;
  const Publisher stranger;
  const std::string package = "PK\x03\x04 the package";
  const std::string good =
      publisher.Sign(SignedMessage("2.0", Sha256Hex(package)));
  std::string flipped_package = package;
  flipped_package[5] ^= 1;
  std::string flipped_signature = good;
  // Swapping one base64 letter for another keeps the text decodable to 64 bytes, so the result is
  // kInvalid, not kMalformed.
  flipped_signature[3] = flipped_signature[3] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    std::string key;
    std::string version;
    std::string signature;
    std::string package;
    SignatureCheck expected;
  } cases[] = {
      {"genuine", publisher.PublicKey(), "2.0", good, package,
       SignatureCheck::kValid},
      {"flipped byte in the package", publisher.PublicKey(), "2.0", good,
       flipped_package, SignatureCheck::kInvalid},
      {"signed for another version", publisher.PublicKey(), "9.0", good,
       package, SignatureCheck::kInvalid},
      {"altered signature", publisher.PublicKey(), "2.0", flipped_signature,
       package, SignatureCheck::kInvalid},
      {"another publisher's key", stranger.PublicKey(), "2.0", good, package,
       SignatureCheck::kInvalid},
      {"no signature", publisher.PublicKey(), "2.0", "", package,
       SignatureCheck::kMissing},
      {"not base64", publisher.PublicKey(), "2.0", "not*base64!", package,
       SignatureCheck::kMalformed},
      {"too short", publisher.PublicKey(), "2.0", good.substr(0, 40), package,
       SignatureCheck::kMalformed},
      {"too long", publisher.PublicKey(), "2.0", good + "AAAA", package,
       SignatureCheck::kMalformed},
      {"blank inside", publisher.PublicKey(), "2.0", " " + good, package,
       SignatureCheck::kMalformed},
      {"bad key", "AAAA", "2.0", good, package, SignatureCheck::kMalformed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyPackageSignature(c.key, c.version, c.signature,
                                     ReaderOf(c.package)),
              c.expected)
        << c.name;
  }
}

TEST(VerifyPackageSignatureTest, UnreadablePackageFails) {
  const Publisher publisher;
  PackageReader broken = [](char*, std::size_t) -> std::size_t {
    throw Failure(ErrorKind::kOther, "Input/output error");
  };
  // The signature is well formed though it covers another message, so its form gives no reason to
  // return before the package is read.
  EXPECT_THROW(VerifyPackageSignature(publisher.PublicKey(), "2.0",
                                      publisher.Sign("x"), broken),
               Failure);
}
