// 16-bit little-endian sample writing and reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace toneshaper {

bool WriteSamples(plat::File& file, const std::int16_t* samples, std::size_t count);
// Reads up to `count` samples; returns how many were read whole.
std::size_t ReadSamples(plat::File& file, std::int16_t* samples, std::size_t count);

}  // namespace toneshaper
