// CRC-32 (the zip polynomial) over the bytes kept on disk and read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cli::safety {

std::uint32_t Crc32(const void* data, std::size_t bytes, std::uint32_t crc = 0);
// Crc32 of a file's bytes and their count, read in pieces; nullopt when
// it cannot be read.
struct FileSum {
  std::uint64_t length = 0;
  std::uint32_t crc = 0;
};
std::optional<FileSum> FileCrc32(const std::string& path);
// Crc32 of `bytes` bytes of erased flash (0xFF), without reading them.
std::uint32_t ErasedCrc32(std::size_t bytes);
// Whether every byte is 0xFF, as erased flash reads.
bool AllErased(const void* data, std::size_t bytes);

}  // namespace cli::safety
