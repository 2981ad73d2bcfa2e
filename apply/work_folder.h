// The updater's own folder inside the installation: an update is staged
// there, and the files it replaces wait there until it is complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"

/// The work folder's name. No package entry may take it (entry_name.h).
inline constexpr char kWorkFolderName[] = ".update-work";

/// Room an update keeps free on the installation's volume beyond the bytes
/// it unpacks: the file system's blocks and the journal.
inline constexpr std::uint64_t kSpaceMargin = 1024 * 1024;

struct WorkPaths {
  std::string root;     // the work folder, ending in "/"
  std::string stage;    // the package's files, as they are to be installed
  std::string backup;   // the installed files that the update replaces
  std::string aside;    // second names of files in use, moved out of the way
  std::string journal;  // the list of changes, for rolling them back
  /// The journal once nothing in the work folder is needed any more (the
  /// update counts as installed, or was undone): what is left may go.
  std::string done;
  std::string lock;     // held by the one updater that changes the folder
};

/// The work folder's paths in the installation `folder` (ending in its
/// separator).
WorkPaths WorkPathsIn(const std::string& folder);

/// The start of the names of folders in the work folder that keep what an
/// interrupted update left and nothing could match to its place.
inline constexpr char kKeptPrefix[] = "kept-";

/// Removes everything in the work folder but the lock and what is kept
/// (kKeptPrefix), "done" last, and the folder too when nothing is left;
/// what is still in use (the old updater on Windows) stays, with "done",
/// until a later run. Throws the first Failure met.
void ClearWorkFolder(Files& files, const WorkPaths& work);

/// Marks what the work folder holds as no longer needed ("done", from the
/// journal where there is one), then clears it as far as it can: what is
/// still in use goes at a later start. Throws Failure when it cannot mark.
void SettleWorkFolder(Files& files, const WorkPaths& work);

/// How long an updater waits for another that holds the lock.
inline constexpr int kLockWaitMs = 5000;

/// Takes the lock of the installation `folder`'s work folder, creating the
/// folder where it is missing, waiting up to kLockWaitMs for another
/// updater; null when another one still holds it. Throws Failure when it
/// cannot be taken at all (no right, a read-only volume).
std::unique_ptr<FileLock> LockWorkFolder(Files& files,
                                         const std::string& folder);

/// Lets the lock go and removes the work folder when nothing else is in it.
void UnlockWorkFolder(Files& files, const std::string& folder,
                      std::unique_ptr<FileLock> lock);
