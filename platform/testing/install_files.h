// The real POSIX file services, with a test's own folder standing in for
// the executable's folder.
#pragma once

#include <string>
#include <utility>

#include "platform/posix/files_posix.h"

class InstallFiles : public PosixFiles {
 public:
  explicit InstallFiles(std::string folder) : folder_(std::move(folder)) {}
  std::string ExecutableFolder() override { return folder_; }

 private:
  std::string folder_;
};
