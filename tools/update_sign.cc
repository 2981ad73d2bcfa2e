// update-sign: makes the key pair for signed updates and signs packages.
//
//   update-sign keygen [KEYFILE]          writes KEYFILE (default
//                                         update-sign.key, owner-only) and
//                                         KEYFILE.pub; prints the public key
//   update-sign sign KEYFILE u.zip VERSION
//                                         prints the document line
//                                         "Signature=..." to publish
//   update-sign verify PUBLICKEY u.zip VERSION SIGNATURE
//                                         checks a signature as the updater
//                                         does
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "apply/package_signature.h"
#include "base/failure.h"

namespace {

// Creates a signing key pair, signs packages with the private key and checks signatures, one
// command per run. main starts libsodium before anything else, then picks the command by its name
// and exact argument count. Signing and checking both stream the package through FileReader, so
// its content reaches the hash in pieces. The exit status is 0 for success, 1 for a failure
// reported by Fail and 2 for wrong usage.
constexpr char kUsage[] =
    "usage: update-sign keygen [KEYFILE]\n"
    "       update-sign sign KEYFILE PACKAGE VERSION\n"
    "       update-sign verify PUBLICKEY PACKAGE VERSION SIGNATURE\n";

// Returns the exit status 1, so a command can report and stop in a single return statement.
int Fail(const std::string& message) {
  std::cerr << "update-sign: " << message << "\n";
  return 1;
}

// Drops trailing bytes up to 32, so a key line ending in a carriage return still decodes. The cast
// keeps bytes from 128 up from counting as negative and being cut off.
std::string Trimmed(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
    text.pop_back();
  return text;
}

// Writes `text` to a new file that only its owner may read.
bool WritePrivateFile(const std::string& path, const std::string& text) {
  // O_EXCL makes the call fail if the path exists, so an earlier key is never overwritten. The
  // mode applies from creation, leaving no moment when others could read the file.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) ==
            static_cast<ssize_t>(text.size());
  // The close comes first in the condition so that the descriptor is released even after a failed
  // write.
  return close(fd) == 0 && ok;
}

// The reader holds a reference to the stream, which must therefore outlive it.
PackageReader FileReader(std::ifstream& file) {
  return [&file](char* buffer, std::size_t size) -> std::size_t {
    file.read(buffer, static_cast<std::streamsize>(size));
    // Only bad() counts as an error, because reaching the end also sets the fail bit. With 10
    // bytes and a buffer of 4, the calls return 4, 4, 2 and then 0.
    if (file.bad())
      throw Failure(ErrorKind::kOther, "the package cannot be read");
    return static_cast<std::size_t>(file.gcount());
  };
}

int KeyGen(const std::string& key_file) {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(public_key, secret_key);
  const std::string secret_text =
      EncodeBase64(secret_key, sizeof secret_key) + "\n";
  sodium_memzero(secret_key, sizeof secret_key);
  // Comes before the public file is written, so a refused overwrite leaves an existing pair
  // matching.
  if (!WritePrivateFile(key_file, secret_text))
    return Fail(key_file + ": " + std::strerror(errno));
  const std::string public_text = EncodeBase64(public_key, sizeof public_key);
  std::ofstream(key_file + ".pub") << public_text << "\n";
  std::cout << "Private key written to " << key_file
            << " (keep it secret; it is not shown).\n"
            << "Public key, for -DUPDATE_PUBLIC_KEY=...:\n"
            << public_text << "\n";
  return 0;
}

int Sign(const std::string& key_file, const std::string& package,
         const std::string& version) {
  std::ifstream key_in(key_file);
  std::string secret_text;
  if (!std::getline(key_in, secret_text))
    return Fail(key_file + ": cannot read the private key");
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  bool decoded =
      DecodeBase64(Trimmed(secret_text), secret_key, sizeof secret_key);
  sodium_memzero(secret_text.data(), secret_text.size());
  if (!decoded) return Fail(key_file + ": not a private key of update-sign");

  std::ifstream file(package, std::ios::binary);
  if (!file) return Fail(package + ": " + std::strerror(errno));
  // The message covers version and hash together, so a signature does not carry over to another
  // version number.
  const std::string message =
      SignedMessage(version, PackageSha256Hex(FileReader(file)));
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_key);
  sodium_memzero(secret_key, sizeof secret_key);
  std::cout << "Signature=" << EncodeBase64(signature, sizeof signature)
            << "\n";
  return 0;
}

int Verify(const std::string& public_key, const std::string& package,
           const std::string& version, const std::string& signature) {
  std::ifstream file(package, std::ios::binary);
  if (!file) return Fail(package + ": " + std::strerror(errno));
  switch (VerifyPackageSignature(public_key, version, signature,
                                 FileReader(file))) {
    case SignatureCheck::kValid:
      std::cout << "valid\n";
      return 0;
    case SignatureCheck::kMissing:
      return Fail("no signature given");
    case SignatureCheck::kMalformed:
      return Fail("the key or the signature is not well-formed");
    case SignatureCheck::kInvalid:
      break;
  }
  return Fail("the signature does not match the package and version");
}

}  // namespace

int main(int argc, char** argv) {
  // A result of 1 means already initialised, so only negative values are failures.
  if (sodium_init() < 0) return Fail("libsodium cannot be initialised");
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "keygen" && argc <= 3)
      return KeyGen(argc == 3 ? argv[2] : "update-sign.key");
    if (command == "sign" && argc == 5) return Sign(argv[2], argv[3], argv[4]);
    if (command == "verify" && argc == 6)
      return Verify(argv[2], argv[3], argv[4], argv[5]);
  } catch (const std::exception& error) {
    return Fail(error.what());
  }
  // Reached by an unknown command or a wrong argument count: "sign KEYFILE u.zip" gives argc 4,
  // not 5.
  std::cerr << kUsage;
  return 2;
}
