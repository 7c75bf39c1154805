// A stand-in encoder library for the dispatch tests. It logs every load,
// unload and call to $TD_STUB_LOG; $TD_STUB_RESULT overrides its result and
// $TD_STUB_THROW makes it throw an integer (see Result).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/export.h"
#include "platform/system.h"

namespace {

void Log(const char* format, const char* a, const char* b, long x, long y, long z) {
  // The process environment that the test sets (on Windows not the C
  // runtime's copy that getenv reads).
  const auto path = plat::GetEnv("TD_STUB_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path->c_str(), "a")) {
    std::fprintf(f, format, a ? a : "(null)", b ? b : "(null)", x, y, z);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

int32_t Result(int32_t success) {
  // "7" throws the int 7; a leading 'c' throws a signed char, 'u' an
  // unsigned long long.
  if (const auto throwing = plat::GetEnv("TD_STUB_THROW")) {
    const char* t = throwing->c_str();
    if (t[0] == 'c') throw static_cast<signed char>(std::atoi(t + 1));
    if (t[0] == 'u') throw static_cast<unsigned long long>(std::strtoull(t + 1, nullptr, 10));
    throw static_cast<int>(std::atoi(t));
  }
  const auto r = plat::GetEnv("TD_STUB_RESULT");
  return r ? static_cast<int32_t>(std::atoi(r->c_str())) : success;
}

__attribute__((constructor)) void Loaded() { Log("load " STUB_NAME "%.0s%.0s", "", "", 0, 0, 0); }
__attribute__((destructor)) void Unloaded() { Log("unload " STUB_NAME "%.0s%.0s", "", "", 0, 0, 0); }

}  // namespace

#if defined(STUB_ORLA)
TD_API int32_t TD_CALL ORLAencoder(const char* source, const char* destination, int32_t* outFileSize,
                                   int32_t codecCode, uint32_t options) {
  Log("ORLAencoder %s|%s|%ld|%ld|%ld", source, destination, outFileSize ? *outFileSize : -1L, codecCode, options);
  return Result(1);
}
#elif defined(STUB_QUARN)
TD_API int32_t TD_CALL HvxQuarnEncode(const char* source, const char* destination, int32_t rate, int32_t mode) {
  Log("HvxQuarnEncode %s|%s|%ld|%ld%.0ld", source, destination, rate, mode, 0);
  return Result(0);
}
#elif defined(STUB_BRISK)
TD_API int32_t TD_CALL HalviWAVEncoder(const char* source, const char* destination, int32_t level, int32_t channels) {
  Log("HalviWAVEncoder %s|%s|%ld|%ld%.0ld", source, destination, level, channels, 0);
  return Result(1);
}
#endif
