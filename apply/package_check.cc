// Refusing a downloaded package that its publisher did not sign.
#include "apply/package_check.h"

#include "apply/package_signature.h"
#include "base/failure.h"
#include "base/text.h"

namespace {

std::string Reason(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::kMissing:
      return "the update document carries no signature";
    case SignatureCheck::kMalformed:
      return "the signature in the update document is not well-formed";
    case SignatureCheck::kInvalid:
      return "the signature does not match the package and its version";
    // The empty text is how CheckPackageSignature recognises a valid signature, so each other
    // verdict needs words.
    case SignatureCheck::kValid:
      break;
  }
  return "";
}

}  // namespace

std::string PackagePublicKey(Files& files, const std::string& built_in_key) {
  // A resource that is empty after trimming counts as no stamped key, and the built-in one is
  // used.
  std::string stamped = Trim(files.ExecutableResource(kPublicKeyResource));
  return stamped.empty() ? Trim(built_in_key) : stamped;
}

std::optional<std::string> CheckPackageSignature(
    Files& files, const std::string& package_file,
    const std::string& sha256_hex, const std::string& public_key,
    const std::string& version, const std::string& signature) {
  // The signature is checked against the hash passed in; the file is not read again. The trimmed
  // version goes into the signed message, so the publisher has to sign it in that form.
  const std::string reason = Reason(VerifySignatureOfHash(
      public_key, Trim(version), Trim(signature), sha256_hex));
  if (reason.empty()) return std::nullopt;
  try {
    // A failed deletion does not change the verdict: the reason is returned either way.
    files.RemoveFile(package_file);
  } catch (const Failure&) {
    // A package that stays is never installed either: it fails again.
  }
  return reason;
}
