/*
 * Carries out reads, programming and erases on an image file. Each operation takes the file's
 * current size, checks the whole range and only then opens the file, so no handle or size is kept
 * between calls. The limits of Write and Erase shorten the work, not the range check.
 */
#include "fwport/flash_image.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"

namespace fwport {

std::optional<std::uint64_t> FlashImage::Size() const {
  if (path_.empty()) return std::nullopt;
  auto size = plat::FileSize(path_);
  if (!size || *size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*size);
}

bool FlashImage::Read(void* buffer, std::uint32_t address, std::uint32_t blocks) const {
  auto size = Size();
  std::uint64_t bytes = std::uint64_t{blocks} * kBlockSize;
  // The sum needs 64 bits: address 0xFFFFFE00 plus one block is 0x100000000, which would wrap to 0
  // in 32 bits and pass.
  if (!size || std::uint64_t{address} + bytes > *size) return false;
  if (bytes == 0) return true;
  if (!buffer) return false;
  plat::File f = plat::File::Open(path_, plat::File::Mode::kRead);
  if (!f || !f.Seek(address)) return false;
  return f.Read(buffer, bytes) == bytes;
}

bool FlashImage::Write(const void* data, std::uint32_t address, std::uint32_t blocks, std::uint32_t limit) const {
  auto size = Size();
  std::uint64_t bytes = std::uint64_t{blocks} * kBlockSize;
  if (!size || std::uint64_t{address} + bytes > *size) return false;
  std::uint64_t doBytes = std::uint64_t{std::min(blocks, limit)} * kBlockSize;
  if (doBytes == 0) return true;
  if (!data) return false;
  plat::File f = plat::File::Open(path_, plat::File::Mode::kReadWrite);
  if (!f || !f.Seek(address)) return false;
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(doBytes));
  if (f.Read(cells.data(), cells.size()) != cells.size()) return false;
  const auto* in = static_cast<const std::uint8_t*>(data);
  // Bits can only be cleared here, which is why the old bytes are read first.
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] &= in[i];
  // Reading moved the file position, so it has to be set back before writing.
  return f.Seek(address) && f.Write(cells.data(), cells.size()) && f.Close();
}

// Counts by unit index, so the ends need no alignment: 0x0FFF..0x1000 in small units gives 1 - 0 +
// 1 = 2.
std::uint32_t FlashImage::EraseUnits(std::uint32_t first, std::uint32_t last, bool large) {
  if (first > last) return 0;
  std::uint32_t unit = large ? kLargeUnit : kSmallUnit;
  return last / unit - first / unit + 1;
}

bool FlashImage::Erase(std::uint32_t first, std::uint32_t last, bool large, std::uint32_t limitUnits) const {
  auto size = Size();
  if (!size || first > last || last >= *size) return false;
  std::uint32_t unit = large ? kLargeUnit : kSmallUnit;
  std::uint32_t units = std::min(EraseUnits(first, last, large), limitUnits);
  if (units == 0) return true;
  plat::File f = plat::File::Open(path_, plat::File::Mode::kReadWrite);
  if (!f) return false;
  std::vector<std::uint8_t> blank(unit, 0xFF);
  std::uint64_t start = std::uint64_t{first / unit} * unit;
  for (std::uint32_t u = 0; u < units; ++u) {
    std::uint64_t at = start + std::uint64_t{u} * unit;
    // An image may end inside its last unit; clipping keeps the erase from growing the file.
    std::uint64_t n = std::min<std::uint64_t>(unit, *size - at);
    if (!f.Seek(static_cast<std::int64_t>(at)) || !f.Write(blank.data(), static_cast<std::size_t>(n))) return false;
  }
  return f.Close();
}

}  // namespace fwport
