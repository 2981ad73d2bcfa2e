// A scoped temporary folder for the tests that use real files.
#pragma once

#include <filesystem>

/// A new, empty folder in the system's temporary folder, named from
/// `prefix`. When it goes, it is removed with its content, and the process
/// goes back to the current directory it had when the folder was made.
class TempFolder {
 public:
  explicit TempFolder(const std::filesystem::path& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path saved_current_;
};
