// The updater's own folder inside the installation.
#include "apply/work_folder.h"

WorkPaths WorkPathsIn(const std::string& folder) {
  const std::string root = folder + kWorkFolderName + "/";
  return {root, root + "stage/", root + "backup/", root + "journal"};
}
