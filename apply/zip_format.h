// The ZIP format's record signatures and sizes (PKWARE APPNOTE), and its
// little-endian fields, shared by the readers of the archive.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kZipLocalSignature = 0x04034b50;
inline constexpr std::uint32_t kZipDirectorySignature = 0x02014b50;
inline constexpr std::uint32_t kZipEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZipDescriptorSignature = 0x08074b50;
/// A local header without its name and extra field.
inline constexpr std::size_t kZipLocalHeaderSize = 30;

/// The unsigned little-endian number in the `size` bytes at `bytes`.
inline std::uint64_t ZipLittleEndian(const void* bytes, int size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  std::uint64_t value = 0;
  for (int i = size; i > 0; --i) value = value << 8 | at[i - 1];
  return value;
}
