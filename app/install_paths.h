// Where the files of an installation lie: everything the updater reads or
// writes is in its own folder.
#pragma once

#include <string>

/// The main program's file name, started without a folder.
inline constexpr char kMainProgramName[] = "Velto20.exe";

struct InstallPaths {
  std::string folder;         // the executable's folder, ending in "/" or "\"
  std::string settings_file;  // "main_serial.txt" there
  std::string package_file;   // "u.zip" there
  std::string main_program;   // the main program's name, without a folder
  std::string main_program_path;  // the main program there
};

/// The paths of the installation in `folder` (ending in its separator).
InstallPaths InstallPathsIn(const std::string& folder);
