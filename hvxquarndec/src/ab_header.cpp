/*
 * Turns the 18 little-endian header bytes into fields, and maps six sample rates to codes and
 * back.
 */
#include "ab_header.h"

#include "platform/byte_order.h"

namespace quarn {

ABFields ParseABHeader(const std::uint8_t b[18]) {
  auto u16 = [b](int o) { return plat::LoadLe16(b + o); };
  auto u32 = [b](int o) { return plat::LoadLe32(b + o); };
  return {u16(0), u16(2), u16(4), u16(6), u16(8), u32(10), u32(14)};
}

std::uint16_t RateCode(std::int32_t sampleRate) {
  switch (sampleRate) {
    case 16000: return 0;
    case 32000: return 1;
    case 22050: return 2;
    case 44100: return 3;
    case 24000: return 4;
    case 48000: return 5;
    default: return 0xFFFF;
  }
}

// The table order must mirror the switch in RateCode: 22050 gives 2 and 2 gives 22050, while
// 0xFFFF gives -1.
std::int32_t RateFromCode(std::uint16_t code) {
  static constexpr std::int32_t kRates[6] = {16000, 32000, 22050, 44100, 24000, 48000};
  return code < 6 ? kRates[code] : -1;
}

}  // namespace quarn
