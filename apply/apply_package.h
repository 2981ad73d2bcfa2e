// Applying the downloaded update package: extracting it over the
// installation and reporting what could not be done.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "platform/user_interface.h"

/// What applying the package did.
struct ApplyReport {
  enum class Outcome {
    kApplied,            // every entry was read; see not_written
    kPackageMissing,     // there is no package: nothing was written
    kPackageUnreadable,  // not a readable ZIP archive: nothing was written
    kFolderNotEntered,   // the folder cannot be made current: nothing written
    kDamaged,            // damage found after entries were written
  };
  Outcome outcome = Outcome::kApplied;
  std::optional<Failure> failure;  // why, for kPackageUnreadable and kDamaged
  /// Entries left out, each as "NAME: reason" with control characters in
  /// the name shown as "?".
  std::vector<std::string> not_written;
};

/// Extracts `package_file` into `folder`: every entry, folders recreated,
/// existing files replaced whatever their dates; the package stays. Once
/// the package is open, `folder` is made the current directory, and stays
/// so. Entries whose names are refused, links, encrypted entries and files
/// that cannot be written are left out and listed. Window messages run
/// after each entry. Throws only what no report can hold (out of memory).
ApplyReport ApplyPackage(Files& files, Archives& archives, UserInterface& ui,
                         const std::string& package_file,
                         const std::string& folder);
