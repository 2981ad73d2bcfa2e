// File services over POSIX calls.
#pragma once

#include "platform/files.h"

class PosixFiles : public Files {
 public:
  std::string ExecutableFolder() override;
  bool FileExists(const std::string& path) override;
  std::string ReadFile(const std::string& path) override;
  std::unique_ptr<InputFile> OpenInputFile(const std::string& path) override;
  /// A POSIX program carries no resources: always empty.
  std::string ExecutableResource(const std::string&) override { return ""; }
  std::unique_ptr<OutputFile> CreateOutputFile(
      const std::string& path) override;
  bool RemoveFile(const std::string& path) override;
  bool SetCurrentDirectory(const std::string& path) override;
};
