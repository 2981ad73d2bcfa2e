// File services the run needs: its own folder, existence checks, reading.
#pragma once

#include <string>

class Files {
 public:
  virtual ~Files() = default;

  /// Folder of the running executable, ending in the path separator.
  virtual std::string ExecutableFolder() = 0;

  /// True when `path` names an existing file that is not a directory.
  virtual bool FileExists(const std::string& path) = 0;

  /// The whole content of the file; throws Failure with the system's text
  /// when it cannot be opened or read.
  virtual std::string ReadFile(const std::string& path) = 0;
};
