// Refusing a downloaded package that its publisher did not sign.
#include "apply/verify_package.h"

#include <exception>

#include "app/text.h"
#include "apply/extract_package.h"
#include "apply/package_signature.h"
#include "platform/failure.h"

namespace {

// Reduces the outcome of the package check to one string in which empty means the package passed.
// VerifyDownloadedPackage takes that string from Reason, or builds it when reading the package
// throws a Failure, and a non-empty one leads to deletion, a single message and false.
// PackagePublicKey picks the key separately; the check takes it as an argument and does not look
// it up.
std::string Reason(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::kMissing:
      return "the update document carries no signature";
    case SignatureCheck::kMalformed:
      return "the signature in the update document is not well-formed";
    case SignatureCheck::kInvalid:
      return "the signature does not match the package and its version";
    case SignatureCheck::kValid:
      break;
  }
  return "";
}

}  // namespace

std::string PackagePublicKey(Platform& platform,
                             const std::string& built_in_key) {
  std::string stamped =
      Trim(platform.files.ExecutableResource(kPublicKeyResource));
  // A stamped resource holding nothing but whitespace counts as absent, because it is trimmed
  // before the test.
  return stamped.empty() ? Trim(built_in_key) : stamped;
}

bool VerifyDownloadedPackage(Platform& platform, const std::string& public_key,
                             const std::string& version,
                             const std::string& signature) {
  const std::string package =
      platform.files.ExecutableFolder() + kPackageName;
  std::string reason;
  try {
    // The file is owned inside the try block, so it is released before RemoveFile runs; Windows
    // can refuse to delete an open file.
    std::unique_ptr<InputFile> file = platform.files.OpenInputFile(package);
    reason = Reason(VerifyPackageSignature(
        public_key, Trim(version), Trim(signature),
        [&](char* buffer, std::size_t size) {
          return file->Read(buffer, size);
        }));
  } catch (const Failure& failure) {
    reason = "the package cannot be read: " + std::string(failure.what());
  }
  if (reason.empty()) return true;
  platform.files.RemoveFile(package);
  platform.ui.ShowMessageBox(
      "Update",
      "The update could not be verified: " + reason +
          ". Nothing was installed, and the program starts as it was.",
      BoxIcon::kError);
  return false;
}
