#include "fwport/flash_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kept_file.h"

namespace fwport {

namespace {

// One image is in use at a time; it stays open from call to call while its
// path still names it, so that a call costs a look at the path and the
// transfer.
plat::KeptFile& Kept() {
  static plat::KeptFile kept;
  return kept;
}

// The image open, with its size; closed again (where it must be) when it
// goes.
class Use {
 public:
  explicit Use(const std::string& path) {
    if (!path.empty()) file_ = Kept().Use(path, plat::KeptFile::Missing::kFail, size_);
  }
  ~Use() { Kept().Done(); }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  plat::File* file() const { return size_ >= 0 ? file_ : nullptr; }
  std::uint64_t size() const { return static_cast<std::uint64_t>(size_); }
  // The image in memory, where the platform maps it: a call then costs no
  // transfer of its own.
  std::uint8_t* mapped() const { return file() ? Kept().Mapped() : nullptr; }

 private:
  plat::File* file_ = nullptr;
  std::int64_t size_ = -1;
};

// Programming clears bits and never sets one. Eight bytes at a time, which
// compilers turn into wide operations.
void Program(std::uint8_t* cells, const std::uint8_t* data, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, cells + i, 8);
    std::memcpy(&b, data + i, 8);
    a &= b;
    std::memcpy(cells + i, &a, 8);
  }
  for (; i < n; ++i) cells[i] &= data[i];
}

}  // namespace

std::optional<std::uint64_t> FlashImage::Size() const {
  const Use image(path_);
  if (!image.file()) return std::nullopt;
  return image.size();
}

bool FlashImage::Read(void* buffer, std::uint32_t address, std::uint32_t blocks) const {
  const Use image(path_);
  std::uint64_t bytes = std::uint64_t{blocks} * kBlockSize;
  if (!image.file() || std::uint64_t{address} + bytes > image.size()) return false;
  if (bytes == 0) return true;
  if (!buffer) return false;
  if (const std::uint8_t* m = image.mapped()) {
    std::memcpy(buffer, m + address, static_cast<std::size_t>(bytes));
    return true;
  }
  return image.file()->ReadAt(address, buffer, bytes) == bytes;
}

bool FlashImage::Write(const void* data, std::uint32_t address, std::uint32_t blocks, std::uint32_t limit) const {
  const Use image(path_);
  std::uint64_t bytes = std::uint64_t{blocks} * kBlockSize;
  if (!image.file() || std::uint64_t{address} + bytes > image.size()) return false;
  std::uint64_t doBytes = std::uint64_t{std::min(blocks, limit)} * kBlockSize;
  if (doBytes == 0) return true;
  if (!data || !Kept().writable()) return false;
  const auto* in = static_cast<const std::uint8_t*>(data);
  if (std::uint8_t* m = image.mapped()) {
    Program(m + address, in, static_cast<std::size_t>(doBytes));
    return true;
  }
  plat::File& f = *image.file();
  // One buffer for every call: most calls program a sector or two.
  static std::vector<std::uint8_t> cells;
  cells.resize(static_cast<std::size_t>(doBytes));
  if (f.ReadAt(address, cells.data(), cells.size()) != cells.size()) return false;
  Program(cells.data(), in, cells.size());
  return f.WriteAt(address, cells.data(), cells.size());
}

// Counts by unit index, so the ends need no alignment: 0x0FFF..0x1000 in small units gives 1 - 0 +
// 1 = 2.
std::uint32_t FlashImage::EraseUnits(std::uint32_t first, std::uint32_t last, bool large) {
  if (first > last) return 0;
  std::uint32_t unit = large ? kLargeUnit : kSmallUnit;
  return last / unit - first / unit + 1;
}

bool FlashImage::Erase(std::uint32_t first, std::uint32_t last, bool large, std::uint32_t limitUnits) const {
  const Use image(path_);
  if (!image.file() || first > last || last >= image.size()) return false;
  std::uint32_t unit = large ? kLargeUnit : kSmallUnit;
  std::uint32_t units = std::min(EraseUnits(first, last, large), limitUnits);
  if (units == 0) return true;
  if (!Kept().writable()) return false;
  static const std::vector<std::uint8_t> blank(kLargeUnit, 0xFF);
  std::uint8_t* m = image.mapped();
  std::uint64_t start = std::uint64_t{first / unit} * unit;
  for (std::uint32_t u = 0; u < units; ++u) {
    std::uint64_t at = start + std::uint64_t{u} * unit;
    std::uint64_t n = std::min<std::uint64_t>(unit, image.size() - at);
    if (m)
      std::memset(m + at, 0xFF, static_cast<std::size_t>(n));
    else if (!image.file()->WriteAt(static_cast<std::int64_t>(at), blank.data(), static_cast<std::size_t>(n)))
      return false;
  }
  return true;
}

}  // namespace fwport
