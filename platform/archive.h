// Reading a ZIP archive and writing its entries into a folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

enum class EntryType {
  kFile,
  kDirectory,
  kSymlink,
  kHardlink,
  kOther,  // device, pipe, socket, ...
};

struct ArchiveEntry {
  // The name as stored, in UTF-8: names flagged as UTF-8 as they are, the
  // others converted from the archive's code page.
  std::string name;
  EntryType type = EntryType::kFile;
  bool encrypted = false;
  std::int64_t size = -1;  // bytes of data; -1 when the archive does not say
};

/// One opened archive, read from its first entry to its last. Closed on
/// destruction.
class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;

  /// The next entry, or nullopt after the last one. Throws Failure with a
  /// description when the archive turns out to be damaged; no further entry
  /// can be read after that.
  virtual std::optional<ArchiveEntry> NextEntry() = 0;

  /// Writes the entry that NextEntry returned last, a file or a folder, to
  /// `relative_path` ("/" between folders) below the base folder. Missing
  /// folders are created; an existing file is replaced whatever its date,
  /// without writing through it; no symbolic link on the way is followed,
  /// and a name leading out of the base folder is not written. Returns
  /// nullopt when written, otherwise the system's description of why not.
  virtual std::optional<std::string> WriteEntry(
      const std::string& relative_path) = 0;
};

class Archives {
 public:
  virtual ~Archives() = default;

  /// Opens the ZIP archive at `path` and reads its central directory, for
  /// entries to be written below `base_folder`. Throws Failure with a
  /// description when the file is missing, not a ZIP archive, cut short or
  /// damaged.
  virtual std::unique_ptr<ArchiveReader> OpenZip(
      const std::string& path, const std::string& base_folder) = 0;

  /// True where the file system follows Windows's rules for names: reserved
  /// device names, no trailing dot or blank, ":" for streams and drives.
  virtual bool WindowsNames() = 0;
};
