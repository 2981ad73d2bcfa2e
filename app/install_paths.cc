// Where the files of an installation lie.
#include "app/install_paths.h"

InstallPaths InstallPathsIn(const std::string& folder) {
  return {folder, folder + "main_serial.txt", folder + "u.zip",
          kMainProgramName, folder + kMainProgramName};
}
