// The flash operations the file table relies on. Everything the table does
// to the player goes through this interface; the one implementation calls
// the player's flash access library.
#pragma once

#include <cstdint>

namespace hvcfat {

class FlashPort {
 public:
  virtual ~FlashPort() = default;
  virtual bool CheckDevice(void* buffer) = 0;
  virtual bool GetId(std::uint8_t id[4]) = 0;
  virtual bool SelectKind() = 0;  // flash kind code 1
  virtual bool Reset() = 0;
  // Lengths in bytes; whole 512-byte blocks move, a remainder is dropped.
  virtual bool Read(void* buffer, std::uint32_t address, std::uint32_t bytes) = 0;
  virtual bool Write(const void* data, std::uint32_t address, std::uint32_t bytes) = 0;
  // Erases every unit that overlaps first..last (inclusive).
  virtual bool Erase(std::uint32_t first, std::uint32_t last, bool largeUnits) = 0;
  virtual std::uint32_t Battery(std::uint32_t value) = 0;
  virtual std::uint32_t NoticeEof(std::uint32_t value) = 0;
  virtual std::uint32_t Extended(int number, std::uint32_t value) = 0;
};

// The player's flash, through the flash access library.
FlashPort& PlayerFlash();

}  // namespace hvcfat
