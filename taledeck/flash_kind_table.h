// The chips the player may carry, handed to the file table when it opens.
#pragma once

#include <array>

#include "hvc208fat/hvc208fat.h"

namespace taledeck {

// Row 0 is never matched by the file table.
extern const std::array<FlashKind, 5> FlashKindTable;

}  // namespace taledeck
