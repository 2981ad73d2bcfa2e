/*
 * Checks Crc32 against a known value and against zlib, in one call and chained over two pieces.
 * The random seed is fixed, so each run compares the same bytes.
 */
#include "apply/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

TEST(Crc32Test, TheCheckValueAndNothing) {
  EXPECT_EQ(Crc32(0, "123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, ""), 0u);
  EXPECT_EQ(Crc32(0x12345678, ""), 0x12345678u);
}

TEST(Crc32Test, AgreesWithZlibOverEveryLengthAlignmentAndSplit) {
  std::mt19937 random(27);
  // Longer than the furthest stretch taken, 16 + 65537 = 65553 bytes, so no substr below is cut
  // short.
  std::string bytes(70000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const std::string_view all(bytes);
  for (std::size_t offset : {0, 1, 3, 7, 16}) {
    for (std::size_t size : {1, 15, 16, 17, 63, 64, 65, 255, 4096, 65537}) {
      const std::string_view part = all.substr(offset, size);
      const auto expected = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(part.data()),
                static_cast<uInt>(part.size())));
      SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(size));
      EXPECT_EQ(Crc32(0, part), expected);
      // In two pieces, as blocks arrive.
      const std::size_t cut = size / 3;
      // For size 1 the cut is 0, which also tries an empty first piece.
      EXPECT_EQ(Crc32(Crc32(0, part.substr(0, cut)), part.substr(cut)),
                expected);
    }
  }
}
