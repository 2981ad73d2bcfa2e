// The updater's own folder inside the installation: an update is staged
// there, and the files it replaces wait there until it is complete.
#pragma once

#include <string>

/// The work folder's name. No package entry may take it (entry_name.h).
inline constexpr char kWorkFolderName[] = ".update-work";

struct WorkPaths {
  std::string root;     // the work folder, ending in "/"
  std::string stage;    // the package's files, as they are to be installed
  std::string backup;   // the installed files that the update replaces
  std::string journal;  // the list of changes, for rolling them back
};

/// The work folder's paths in the installation `folder` (ending in its
/// separator).
WorkPaths WorkPathsIn(const std::string& folder);
