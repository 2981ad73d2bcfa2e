#include "apply/crc32.h"

#ifdef UPDATE_LIBDEFLATE_CRC32
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
#ifdef UPDATE_LIBDEFLATE_CRC32
  // Folds with the processor's carry-less multiply where it has one.
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
#else
  return static_cast<std::uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
#endif
}
