// The archive service over libarchive, the same on every system.
#pragma once

#include "platform/archive.h"

class LibarchiveArchives : public Archives {
 public:
  /// Only ZIP archives read through their central directory are accepted,
  /// so one that is cut short is refused before anything is written.
  /// Entries are written with libarchive's secure options (no "..", no
  /// absolute names, nothing through a symbolic link), relative to the base
  /// folder, which each write makes the current directory.
  std::unique_ptr<ArchiveReader> OpenZip(
      const std::string& path, const std::string& base_folder) override;
  bool WindowsNames() override;
};
