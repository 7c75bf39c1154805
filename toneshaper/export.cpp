#include <new>

#include "audio_convert.h"
#include "platform/text.h"
#include "toneshaper/toneshaper.h"

TD_API int32_t TD_CALL AudioConvert(const char* inputPath, const char* outputPath, const char* settingsPath) {
  try {
    // Paths come in the ANSI code page; files open in the platform's form.
    const plat::NarrowPathArg input(inputPath), output(outputPath), settings(settingsPath);
    return toneshaper::ConvertAudio(input.get(), output.get(), settings.get());
  } catch (...) {
    return TONESHAPER_INTERNAL_ERROR;
  }
}
