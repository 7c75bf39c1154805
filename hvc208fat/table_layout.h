// Numbers of the on-flash table: header offsets, the signature, the limits
// that keep a table readable by the mount.
#pragma once

#include <array>
#include <cstdint>

namespace hvcfat {

// ".FAT" in UTF-16LE.
constexpr std::array<std::uint8_t, 8> kSignature = {0x2E, 0x00, 0x46, 0x00, 0x41, 0x00, 0x54, 0x00};

constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kEntrySize = 32;
constexpr std::uint32_t kNameUnits = 14;
constexpr std::uint32_t kFirstRead = 512;
constexpr std::uint32_t kBlock = 512;

constexpr std::uint32_t kOffFileCount = 8;
constexpr std::uint32_t kOffClusterSize = 10;
constexpr std::uint32_t kOffDataStart = 12;
constexpr std::uint32_t kOffPreserved = 16;
constexpr std::uint32_t kOffHardware1 = 18;
constexpr std::uint32_t kOffHardware2 = 20;
constexpr std::uint32_t kOffHardware3 = 22;
constexpr std::uint32_t kOffProgramState = 30;

constexpr std::uint16_t kTerminator = 0xFFFF;
// The mount reads chains up to this address (and at most 511 bytes on), so
// every chain must end below it.
constexpr std::uint32_t kChainLimit = 0xFFFF;
// Cluster numbers are 16-bit and 0xFFFF ends a chain.
constexpr std::uint32_t kClusterLimit = 0xFFFF;

// Bytes of the table image: header, entries, chains with terminators.
constexpr std::uint64_t ImageLength(std::uint64_t fileCount, std::uint64_t totalClusters) {
  return kHeaderSize + 34 * fileCount + 2 * totalClusters;
}

// The image in whole erase sectors of `sectorBytes` (at least one).
constexpr std::uint64_t TableSize(std::uint64_t imageLength, std::uint64_t sectorBytes) {
  return sectorBytes * ((imageLength - 1) / sectorBytes + 1);
}

inline std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

}  // namespace hvcfat
