// The three encoders that convert_wav dispatches to, each in a library of
// its own that is loaded afresh on every call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/modules.h"
#include "platform/wide_char.h"

namespace taledeck {

struct CodecSlot {
  plat::Module module;
  void* entry = nullptr;
};

// ORLA codecCode for a rate in kbit/s: 20..32 in steps of 4 give 33..36,
// anything else 32 (16 kbit/s).
std::int32_t OrlaCodecCode(std::int32_t rate);

bool ConvertWav(const TDWCHAR* source, const TDWCHAR* destination, std::int32_t type, std::int32_t rate);

}  // namespace taledeck
