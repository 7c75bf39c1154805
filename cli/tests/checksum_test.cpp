#include "cli/safety/checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// One bit at a time, as the polynomial defines it.
std::uint32_t BitwiseCrc(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, MatchesTheBitwiseDefinitionAtEveryLengthOffsetAndSplit) {
  const std::string check = "123456789";
  EXPECT_EQ(cli::safety::Crc32(check.data(), check.size()), 0xCBF43926u);
  EXPECT_EQ(cli::safety::Crc32(nullptr, 0), 0u);
  std::vector<std::uint8_t> bytes(300);
  std::uint32_t x = 12345;
  for (auto& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  // Lengths around the eight-byte steps, from unaligned starts, and a
  // checksum carried on over two parts.
  for (std::size_t offset = 0; offset < 8; ++offset)
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 255u}) {
      const std::uint8_t* p = bytes.data() + offset;
      const std::uint32_t want = BitwiseCrc(p, n);
      EXPECT_EQ(cli::safety::Crc32(p, n), want) << offset << "+" << n;
      const std::size_t half = n / 3;
      EXPECT_EQ(cli::safety::Crc32(p + half, n - half, cli::safety::Crc32(p, half)), want) << offset << "+" << n;
    }
}

}  // namespace
