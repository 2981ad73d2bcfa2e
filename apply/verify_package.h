// Refusing a downloaded package that its publisher did not sign, in a
// program built (or stamped) with the publisher's public key.
#pragma once

#include <string>

#include "platform/platform.h"

/// Name of the data resource a vendor may stamp a public key into.
inline constexpr char kPublicKeyResource[] = "UPDATE_PUBLIC_KEY";

/// The public key packages must be signed with: the one stamped into the
/// program, else `built_in_key`; empty when there is neither, and then
/// packages are not checked.
std::string PackagePublicKey(Platform& platform,
                             const std::string& built_in_key);

/// Checks "u.zip" in the executable's folder against `signature`, made over
/// the package and `version`, with `public_key`. True when it is genuine.
/// Otherwise "u.zip" is deleted, the user is told in one box that the
/// update could not be verified, and false is returned.
bool VerifyDownloadedPackage(Platform& platform, const std::string& public_key,
                             const std::string& version,
                             const std::string& signature);
