// The NORFW_* exports; nothing throws across them.
#include "fwport/fwport.h"
#include "fwport/player.h"

namespace {

// Runs the body of one export and turns an exception into 0, the failure result, so nothing
// unwinds into the caller. The catch takes every exception, which is what lets the function be
// noexcept.
template <typename F>
uint32_t Guard(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return 0;
  }
}

// The exports call this inside their lambdas, so the player is built under Guard on first use. If
// that construction threw, the export would return 0 and the next call would try again.
fwport::Player& P() { return fwport::Player::Instance(); }

}  // namespace

TD_API uint32_t TD_CALL NORFW_CheckDevice(void*) {
  return Guard([&] { return P().CheckDevice(); });
}
TD_API uint32_t TD_CALL NORFW_GetID(uint8_t* buffer, uint32_t count) {
  return Guard([&] { return P().GetId(buffer, count); });
}
TD_API uint32_t TD_CALL NORFW_SetFlashKind(uint32_t kind) {
  return Guard([&] { return P().SetFlashKind(kind); });
}
TD_API uint32_t TD_CALL NORFW_FlashReset(void) {
  return Guard([&] { return P().Reset(); });
}
TD_API uint32_t TD_CALL NORFW_AutoRead(void* buffer, uint32_t address, uint32_t blocks) {
  return Guard([&] { return P().Read(buffer, address, blocks); });
}
TD_API uint32_t TD_CALL NORFW_AutoWrite(const void* buffer, uint32_t address, uint32_t blocks) {
  return Guard([&] { return P().Write(buffer, address, blocks); });
}
TD_API uint32_t TD_CALL NORFW_SectorErase(uint32_t first, uint32_t last, uint32_t largeUnit) {
  return Guard([&] { return P().Erase(first, last, largeUnit); });
}
// A 0 from this one is ambiguous: the battery setting itself may be 0.
TD_API uint32_t TD_CALL NORFW_GetBatteryValue(uint32_t value) {
  return Guard([&] { return P().Battery(value); });
}
TD_API uint32_t TD_CALL NORFW_NoticeEOFReady(uint32_t value) {
  return Guard([&] { return P().NoticeEof(value); });
}

// Pastes n into the name and also passes it on as the number: TD_FWPORT_EXT(3) defines
// NORFW_ExtendedCmd_3, which calls Extended(3, value).
#define TD_FWPORT_EXT(n)                                             \
  TD_API uint32_t TD_CALL NORFW_ExtendedCmd_##n(uint32_t value) {    \
    return Guard([&] { return P().Extended(n, value); });            \
  }
TD_FWPORT_EXT(0)
TD_FWPORT_EXT(1)
TD_FWPORT_EXT(2)
TD_FWPORT_EXT(3)
TD_FWPORT_EXT(4)
TD_FWPORT_EXT(5)
TD_FWPORT_EXT(6)
TD_FWPORT_EXT(7)
TD_FWPORT_EXT(8)
TD_FWPORT_EXT(9)
