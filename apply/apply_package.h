// Applying the downloaded update package to the installation, all or
// nothing: staged in the work folder first, then swapped in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apply/streaming_stage.h"
#include "base/failure.h"
#include "platform/cancellation.h"
#include "platform/files.h"
#include "platform/user_interface.h"

/// What applying the package did.
struct ApplyReport {
  enum class Outcome {
    kApplied,             // every accepted entry is installed
    kPackageMissing,      // there is no package
    kPackageUnreadable,   // no readable ZIP archive; see failure
    kFolderNotEntered,    // the folder cannot be made current
    kNoSpace,             // it does not fit; see needed and free
    kNotInstalled,        // an entry could not be staged or placed
    kRolledBack,          // a file could not be replaced; all was undone
    kRollbackIncomplete,  // ... and some of it could not be undone
    kCancelled,           // the run was cancelled; nothing changed
  };
  Outcome outcome = Outcome::kApplied;
  /// Why, where the outcome has a cause; its path names the entry.
  std::optional<Failure> failure;
  /// Entries left out before staging, each as "NAME: reason" with control
  /// characters in the name shown as "?"; the rest installs.
  std::vector<std::string> refused;
  std::uint64_t needed = 0;  // bytes the package takes unpacked
  std::uint64_t free = 0;    // bytes free where it goes
  int staged = 0;            // entries unpacked and checked in the work folder
  int added = 0;
  int replaced = 0;
  /// The failure came when the update was to count as done: every file was
  /// in place, but it could not be made final (flushed, journal removed).
  bool finishing = false;
  /// Whether what the stream unpacked while the package downloaded was
  /// staged; where it was not, the package was staged from its file.
  enum class Stream { kNone, kUsed, kNotUsed };
  Stream stream = Stream::kNone;
  std::string stream_not_used;  // why not

  /// Nothing of the installation changed.
  bool unchanged() const {
    return outcome != Outcome::kApplied &&
           outcome != Outcome::kRollbackIncomplete;
  }
};

/// Applies `package_file` to `folder`: every entry that may be installed
/// (names that stay inside the folder, files and folders, not encrypted) is
/// staged and checked, then swapped in; the others are listed. When an
/// entry cannot be staged or a file cannot be replaced, nothing of the
/// installation changes. `folder` becomes the current directory once the
/// package is open. The package stays. Window messages run after each
/// entry. A cancellation requested on the way leaves nothing changed. Throws
/// only what no report can hold (out of memory).
/// `streamed`, when given, is what a StreamingStage unpacked while the
/// package was written: its files are staged where its entries are exactly
/// those of the directory (names, order, flags, methods, sizes, CRCs and
/// places); otherwise they are dropped and the package is staged from its
/// file. The installation ends up the same either way.
ApplyReport ApplyPackage(Files& files, UserInterface& ui,
                         Cancellation& cancellation,
                         const std::string& package_file,
                         const std::string& folder,
                         const StreamedPackage* streamed = nullptr);
