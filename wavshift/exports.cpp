// The library's exports. No exception leaves them.
#include "wavshift/wavshift.h"

#include <new>
#include <optional>
#include <string>

#include "platform/text.h"
#include "wavshift/conversion.h"
#include "wavshift/filter_install.h"
#include "wavshift/graph_state.h"

namespace {

// The same UTF-16 units in the graph's wide character type.
std::optional<mg::WString> WideOrNull(const char* s) {
  // Null stays distinct from an empty string, so a null source still reaches the check in
  // RenderConvertStream and gives E_POINTER.
  if (!s) return std::nullopt;
  const std::u16string wide = plat::NarrowToWide(s);
  return mg::WString(wide.begin(), wide.end());
}

// The pointer looks into the optional's own string, so the optional must outlive the call that
// uses it.
const mg::WCHAR* PtrOf(const std::optional<mg::WString>& s) { return s ? s->c_str() : nullptr; }

void StoreOutputFormat(int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample) {
  auto& f = wavshift::g_outputFormat;
  f.set = true;
  f.channels = static_cast<std::uint16_t>(channels);
  f.samplesPerSec = static_cast<std::uint32_t>(samplesPerSec);
  // Whole bytes only: 16 bits give 2, 12 give 1 and 4 give 0. No value is refused here; the format
  // is merely offered to the wrapper later.
  f.bytesPerSample = static_cast<std::uint16_t>(static_cast<std::uint16_t>(bitsPerSample) / 8);
}

// Both are negative as signed 32-bit values, as a failed HRESULT must be.
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000E);
constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFF);

}  // namespace

TD_API int TD_CALL WavshiftInit(void) {
  try {
    return wavshift::InstallWavDest();
  } catch (...) {
    return 0;
  }
}

TD_API int32_t TD_CALL WavshiftW(const TDWCHAR* source, const TDWCHAR* destination) {
  try {
    // The format is global and outlasts an earlier WavshiftExW. Without this reset its request
    // would apply here too.
    wavshift::g_outputFormat.set = false;
    return wavshift::Convert(source, destination);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kUnexpected;
  }
}

TD_API int32_t TD_CALL WavshiftExW(const TDWCHAR* source, const TDWCHAR* destination, int32_t channels,
                                   int32_t samplesPerSec, int32_t bitsPerSample) {
  try {
    StoreOutputFormat(channels, samplesPerSec, bitsPerSample);
    return wavshift::Convert(source, destination);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kUnexpected;
  }
}

TD_API int32_t TD_CALL WavshiftA(const char* source, const char* destination) {
  try {
    auto s = WideOrNull(source), d = WideOrNull(destination);
    // WavshiftW lets no exception out, so the handler below concerns the text conversion above.
    return WavshiftW(PtrOf(s), PtrOf(d));
  } catch (...) {
    return kOutOfMemory;
  }
}

TD_API int32_t TD_CALL WavshiftExA(const char* source, const char* destination, int32_t channels,
                                   int32_t samplesPerSec, int32_t bitsPerSample) {
  try {
    auto s = WideOrNull(source), d = WideOrNull(destination);
    return WavshiftExW(PtrOf(s), PtrOf(d), channels, samplesPerSec, bitsPerSample);
  } catch (...) {
    return kOutOfMemory;
  }
}
