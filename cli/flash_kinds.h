// The chips the host knows, with the player's file-table parameters; the
// same rows the story library hands to the file table (row 0 never
// matches).
#pragma once

#include <cstdint>

#include "hvc208fat/hvc208fat.h"

namespace cli {

inline constexpr FlashKind kFlashKinds[5] = {
    {"ABCD", {0x00, 0x00, 0x00, 0x00}, 524288, 4096, 0},
    {"GD25Q64", {0xC8, 0x40, 0x17, 0xC8}, 8388608, 4096, 0},
    {"GD25Q127C", {0xC8, 0x40, 0x18, 0xC8}, 16777216, 4096, 0},
    {"MX25L6405D", {0xC2, 0x20, 0x17, 0xC2}, 8388608, 4096, 0},
    {"MX25L12845E", {0xC2, 0x20, 0x18, 0xC2}, 16777216, 4096, 0},
};
inline constexpr int32_t kFlashKindCount = 5;
inline constexpr uint32_t kDataStart = 0x40000;
inline constexpr uint32_t kClusterSize = 1024;

}  // namespace cli
