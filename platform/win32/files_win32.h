// File services over the wide-character Windows API.
#pragma once

#include "platform/files.h"

/// Paths are UTF-8 here, so that an install folder whose name lies outside
/// the ANSI code page works; the files' contents stay bytes.
class Win32Files : public Files {
 public:
  /// From GetModuleFileNameW, in UTF-8, ending in "\".
  std::string ExecutableFolder() override;
  bool FileExists(const std::string& path) override;
  /// Opened shared with readers and writers: only a program that holds the
  /// file without sharing it keeps the run from reading it.
  std::string ReadFile(const std::string& path) override;
  std::unique_ptr<InputFile> OpenInputFile(const std::string& path) override;
  /// The RCDATA resource `name` of the program's own file.
  std::string ExecutableResource(const std::string& name) override;
  std::unique_ptr<OutputFile> CreateOutputFile(
      const std::string& path) override;
  bool RemoveFile(const std::string& path) override;
  bool SetCurrentDirectory(const std::string& path) override;
};
