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

}  // namespace hvcfat
