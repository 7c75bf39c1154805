// NOR flash behaviour over an image file: erase sets whole units to 0xFF,
// programming ANDs bytes in. Every change reaches the file before the call
// returns, and each call looks at the path again, so a test may replace
// the image between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fwport {

constexpr std::uint32_t kBlockSize = 512;
constexpr std::uint32_t kSmallUnit = 4096;
constexpr std::uint32_t kLargeUnit = 65536;

class FlashImage {
 public:
  explicit FlashImage(std::string path) : path_(std::move(path)) {}

  // Size of the image in bytes; nullopt when there is no such file.
  std::optional<std::uint64_t> Size() const;
  bool Read(void* buffer, std::uint32_t address, std::uint32_t blocks) const;
  // Programs the first `blocks` blocks (`limit` of them when tearing).
  bool Write(const void* data, std::uint32_t address, std::uint32_t blocks, std::uint32_t limit) const;
  // Checks the range, then erases at most `limitUnits` of its units.
  bool Erase(std::uint32_t first, std::uint32_t last, bool large, std::uint32_t limitUnits) const;
  // Units an erase of first..last covers (0 when the range is invalid).
  static std::uint32_t EraseUnits(std::uint32_t first, std::uint32_t last, bool large);

 private:
  std::string path_;
};

}  // namespace fwport
