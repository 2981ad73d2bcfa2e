// Extracting the update package over the installation, with every problem
// reported to the user in a message box.
#pragma once

#include "platform/platform.h"

/// File name of the update package in the executable's folder.
inline constexpr char kPackageName[] = "u.zip";

/// Extracts the update package from the executable's folder into that
/// folder: every entry, folders recreated, existing files replaced whatever
/// their dates; the package stays. Once the package is open, the folder is
/// made the current directory, and stays so. A package that is missing or
/// cannot be read is reported, and nothing is written. Entries whose names
/// are refused, links, encrypted entries and files that cannot be written
/// are left out and listed in one box at the end. Returns normally after
/// each of these; only an error of another kind (out of memory) leaves it.
void ExtractPackage(Platform& platform);
