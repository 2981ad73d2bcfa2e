// The CRC-32 of ZIP archives (and of zlib), at the speed of the fastest way
// this build has.
#pragma once

#include <cstdint>
#include <string_view>

/// The CRC-32 of what `crc` covers followed by `bytes`; 0 covers nothing.
std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes);
