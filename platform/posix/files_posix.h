// File services over POSIX calls.
#pragma once

#include "platform/files.h"

class PosixFiles : public Files {
 public:
  std::string ExecutableFolder() override;
  bool FileExists(const std::string& path) override;
  std::string ReadFile(const std::string& path) override;
};
