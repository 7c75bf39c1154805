/*
 * Forwards the library's flash operations to the Fwport calls and turns their nonzero results into
 * true. Transfers arrive in bytes and leave as block counts, while erase bounds pass unchanged.
 * PlayerFlash hands every caller the same object, which keeps no data of its own.
 */
#include "fwport/fwport.h"
#include "hvc208fat/flash_port.h"

namespace hvcfat {

namespace {

constexpr std::uint32_t kBlock = 512;

class FwportFlash final : public FlashPort {
 public:
  bool CheckDevice(void* buffer) override { return NORFW_CheckDevice(buffer) != 0; }
  bool GetId(std::uint8_t id[4]) override { return NORFW_GetID(id, 4) != 0; }
  bool SelectKind() override { return NORFW_SetFlashKind(1) != 0; }
  bool Reset() override { return NORFW_FlashReset() != 0; }
  bool Read(void* buffer, std::uint32_t address, std::uint32_t bytes) override {
    // The division drops a remainder, so callers pass multiples of 512: 4096 bytes become 8
    // blocks, but 1000 would become 1.
    return NORFW_AutoRead(buffer, address, bytes / kBlock) != 0;
  }
  bool Write(const void* data, std::uint32_t address, std::uint32_t bytes) override {
    return NORFW_AutoWrite(data, address, bytes / kBlock) != 0;
  }
  bool Erase(std::uint32_t first, std::uint32_t last, bool largeUnits) override {
    return NORFW_SectorErase(first, last, largeUnits ? 1 : 0) != 0;
  }
  std::uint32_t Battery(std::uint32_t value) override { return NORFW_GetBatteryValue(value); }
  std::uint32_t NoticeEof(std::uint32_t value) override { return NORFW_NoticeEOFReady(value); }
  std::uint32_t Extended(int number, std::uint32_t value) override {
    switch (number) {
      case 0: return NORFW_ExtendedCmd_0(value);
      case 1: return NORFW_ExtendedCmd_1(value);
      case 2: return NORFW_ExtendedCmd_2(value);
      case 3: return NORFW_ExtendedCmd_3(value);
      case 4: return NORFW_ExtendedCmd_4(value);
      case 5: return NORFW_ExtendedCmd_5(value);
      case 6: return NORFW_ExtendedCmd_6(value);
      case 7: return NORFW_ExtendedCmd_7(value);
      case 8: return NORFW_ExtendedCmd_8(value);
      case 9: return NORFW_ExtendedCmd_9(value);
      default: return 0;
    }
  }
};

}  // namespace

// The object is built on the first call and lives until the program ends, so callers may keep the
// reference and must not delete it.
FlashPort& PlayerFlash() {
  static FwportFlash flash;
  return flash;
}

}  // namespace hvcfat
