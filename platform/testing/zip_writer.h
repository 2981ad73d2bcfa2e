// Test helper: writes real ZIP archives with libarchive, so that tests
// build the packages they need instead of carrying binary files.
#pragma once

#include <string>
#include <vector>

#include "platform/archive.h"

struct ZipItem {
  std::string name;     // stored as given, flagged as UTF-8
  std::string content;  // a file's data, or a link's target
  EntryType type = EntryType::kFile;  // kFile, kDirectory or kSymlink
};

struct ZipOptions {
  std::string password = "";  // when set, every entry is encrypted with it
  bool stored = false;   // data stored as it is rather than deflated
};

/// Writes `items` as a ZIP archive to `path`. Throws std::runtime_error.
void WriteZip(const std::string& path, const std::vector<ZipItem>& items,
              const ZipOptions& options = {});

/// The whole content of the file at `path`, "" when it cannot be read.
std::string FileContent(const std::string& path);

/// Replaces the file at `path` with `content`.
void WriteFileContent(const std::string& path, const std::string& content);
