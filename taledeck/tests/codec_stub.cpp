// A stand-in encoder library for the dispatch tests. It logs every load,
// unload and call to $TD_STUB_LOG; $TD_STUB_RESULT overrides its result and
// $TD_STUB_THROW makes it throw that integer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/export.h"

namespace {

void Log(const char* format, const char* a, const char* b, long x, long y, long z) {
  const char* path = std::getenv("TD_STUB_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, format, a ? a : "(null)", b ? b : "(null)", x, y, z);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

int32_t Result(int32_t success) {
  if (const char* t = std::getenv("TD_STUB_THROW")) throw static_cast<int>(std::atoi(t));
  const char* r = std::getenv("TD_STUB_RESULT");
  return r ? static_cast<int32_t>(std::atoi(r)) : success;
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
