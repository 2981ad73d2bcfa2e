// The central directory of a ZIP archive (PKWARE APPNOTE, one volume,
// ZIP64 included): what the archive says each entry is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

enum class EntryType {
  kFile,
  kFolder,
  kLink,
  kOther,  // a device, pipe or socket
};

/// One entry as the central directory describes it.
struct ZipEntry {
  std::string name;      // UTF-8: as stored where flagged so, else from CP437
  std::string raw_name;  // the stored bytes
  EntryType type = EntryType::kFile;
  std::uint16_t made_by = 0;  // the system (high byte) and version
  std::uint16_t flags = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;  // where its local header starts
  std::uint32_t external_attributes = 0;
  /// Unix permission and type bits, where an entry made on a Unix system
  /// carries them.
  std::optional<std::uint32_t> unix_mode;
  /// Modification time, seconds since 1970 (UTC).
  std::int64_t modified = 0;

  bool encrypted() const { return (flags & 0x0001) != 0; }
  bool operator==(const ZipEntry&) const = default;
};

/// Reads the end record and the central directory of the archive in
/// `file`, and where the directory starts into `directory_offset` if
/// given. Throws Failure (damaged) when it is no ZIP archive, spans
/// several volumes, is cut short or its directory is damaged.
std::vector<ZipEntry> ReadZipDirectory(
    InputFile& file, std::uint64_t* directory_offset = nullptr);

/// The name of an entry stored as `raw_name` with `flags` and the `extra`
/// field of its header: UTF-8 as stored where flagged so, else the
/// Info-ZIP Unicode path where the extra field has one, else read as code
/// page 437. Throws Failure (damaged) when the extra field is cut short.
std::string ZipEntryName(std::string_view raw_name, std::uint16_t flags,
                         std::string_view extra);

/// The Unix time of a DOS date and time, read as local time.
std::int64_t DosTimeToUnix(std::uint16_t date, std::uint16_t time);
