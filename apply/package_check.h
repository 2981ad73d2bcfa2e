// Refusing a downloaded package that its publisher did not sign, in a
// program built (or stamped) with the publisher's public key.
#pragma once

#include <optional>
#include <string>

#include "platform/files.h"

/// Name of the data resource a vendor may stamp a public key into.
inline constexpr char kPublicKeyResource[] = "UPDATE_PUBLIC_KEY";

/// The public key packages must be signed with: the one stamped into the
/// program, else `built_in_key`; empty when there is neither, and then
/// packages are not checked.
std::string PackagePublicKey(Files& files, const std::string& built_in_key);

/// Checks `package_file`, whose SHA-256 (lower-case hex) was taken as it
/// was written, against `signature`, made over the package and `version`,
/// with `public_key`. nullopt when it is genuine; otherwise the package is
/// deleted and the reason returned, e.g. "the signature does not match the
/// package and its version".
std::optional<std::string> CheckPackageSignature(
    Files& files, const std::string& package_file,
    const std::string& sha256_hex, const std::string& public_key,
    const std::string& version, const std::string& signature);
