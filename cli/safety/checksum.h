// CRC-32 (the zip polynomial) over the bytes kept on disk and read back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cli::safety {

std::uint32_t Crc32(const void* data, std::size_t bytes, std::uint32_t crc = 0);

}  // namespace cli::safety
