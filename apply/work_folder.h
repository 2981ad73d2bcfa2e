// The updater's own folder inside the installation: an update is staged
// there, and the files it replaces wait there until it is complete.
#pragma once

#include <cstdint>
#include <string>

/// The work folder's name. No package entry may take it (entry_name.h).
inline constexpr char kWorkFolderName[] = ".update-work";

/// Room an update keeps free on the installation's volume beyond the bytes
/// it unpacks: the file system's blocks and the journal.
inline constexpr std::uint64_t kSpaceMargin = 1024 * 1024;

struct WorkPaths {
  std::string root;     // the work folder, ending in "/"
  std::string stage;    // the package's files, as they are to be installed
  std::string backup;   // the installed files that the update replaces
  std::string journal;  // the list of changes, for rolling them back
};

/// The work folder's paths in the installation `folder` (ending in its
/// separator).
WorkPaths WorkPathsIn(const std::string& folder);
