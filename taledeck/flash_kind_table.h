// The chips the player may carry, handed to the file table when it opens.
#pragma once

#include <span>

#include "taledeck/taledeck_layout.h"

namespace taledeck {

// Row 0 is never matched by the file table.
constexpr std::span<const FlashKind, TALEDECK_FLASH_KIND_COUNT> FlashKindTable{TaleDeckFlashKinds};

}  // namespace taledeck
