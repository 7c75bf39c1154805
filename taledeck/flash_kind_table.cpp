/*
 * Defines a constant table of five flash chips, each row a name, four bytes and three numbers, for
 * other code to look up.
 */
#include "taledeck/flash_kind_table.h"

namespace taledeck {

const std::array<FlashKind, 5> FlashKindTable = {{
    {"ABCD", {0x00, 0x00, 0x00, 0x00}, 524288u, 4096u, 0},
    {"GD25Q64", {0xC8, 0x40, 0x17, 0xC8}, 8388608u, 4096u, 0},
    {"GD25Q127C", {0xC8, 0x40, 0x18, 0xC8}, 16777216u, 4096u, 0},
    {"MX25L6405D", {0xC2, 0x20, 0x17, 0xC2}, 8388608u, 4096u, 0},
    {"MX25L12845E", {0xC2, 0x20, 0x18, 0xC2}, 16777216u, 4096u, 0},
}};

}  // namespace taledeck
