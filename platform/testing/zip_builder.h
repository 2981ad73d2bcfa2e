// Test helper: ZIP archives built in memory, byte by byte as the format
// says, with every field a test may want to get wrong on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// One entry of a test archive: a file with Unix mode 0644 made on Unix,
/// deflated, its name flagged as UTF-8, unless a setter says otherwise.
struct ZipItem {
  enum class Type { kFile, kFolder, kLink };

  ZipItem(std::string name, std::string content)
      : name(std::move(name)), content(std::move(content)) {}
  ZipItem(std::string name, std::string content, Type type,
          std::optional<std::uint32_t> mode)
      : name(std::move(name)),
        content(std::move(content)),
        type(type),
        mode(mode) {}

  /// Made on a DOS system: no Unix bits, only these DOS attributes (0x01
  /// read-only, 0x10 folder).
  ZipItem& Dos(std::uint32_t attributes = 0) {
    mode.reset();
    dos_attributes = attributes;
    return *this;
  }
  ZipItem& Stored() { return deflate = false, *this; }
  ZipItem& NameInCodePage437() { return utf8 = false, *this; }
  /// The sizes and the CRC after the data as well.
  ZipItem& WithDataDescriptor() { return data_descriptor = true, *this; }
  /// Its directory entry gives both sizes and the offset as 0xFFFFFFFF and
  /// the numbers in a ZIP64 extra field, as writers do for large entries.
  ZipItem& Zip64() { return zip64 = true, *this; }
  // Damage, for the tests of what must not be installed:
  /// The encryption flag only; the data stays plain.
  ZipItem& FlaggedEncrypted() { return encrypted = true, *this; }
  ZipItem& Method(std::uint16_t number) { return method = number, *this; }
  ZipItem& Crc(std::uint32_t value) { return crc32 = value, *this; }
  ZipItem& Size(std::uint64_t value) { return size = value, *this; }
  ZipItem& Packed(std::string bytes) {
    return packed = std::move(bytes), *this;
  }

  std::string name;
  std::string content;  // a file's data, or a link's target
  Type type = Type::kFile;
  std::optional<std::uint32_t> mode = 0644;  // Unix permission bits
  std::uint32_t dos_attributes = 0;
  bool deflate = true;
  bool utf8 = true;
  bool data_descriptor = false;
  bool zip64 = false;
  bool encrypted = false;
  std::optional<std::uint16_t> method;
  std::optional<std::uint32_t> crc32;
  std::optional<std::uint64_t> size;
  std::optional<std::string> packed;
  std::int64_t modified = 1600000000;  // seconds since 1970, UTC
};

/// How a test archive ends.
struct ZipEnd {
  std::string comment;  // the end record's
  /// A ZIP64 end record and its locator before the end record, which then
  /// gives its counts, size and offset as 0xFFFF and 0xFFFFFFFF.
  bool zip64 = false;
};

/// The bytes of a ZIP archive of `items`, in order, with an extended
/// timestamp on each entry.
std::string BuildZip(const std::vector<ZipItem>& items, const ZipEnd& end = {});

/// The whole content of the file at `path`, "" when it cannot be read.
std::string FileContent(const std::string& path);

/// Replaces the file at `path` with `content`.
void WriteFileContent(const std::string& path, const std::string& content);
