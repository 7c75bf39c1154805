/*
 * Forwards to ConvertAudio and turns any C++ exception into TONESHAPER_INTERNAL_ERROR, so none
 * crosses the exported boundary.
 */
#include <new>

#include "audio_convert.h"
#include "toneshaper/toneshaper.h"

TD_API int32_t TD_CALL AudioConvert(const char* inputPath, const char* outputPath, const char* settingsPath) {
  try {
    return toneshaper::ConvertAudio(inputPath, outputPath, settingsPath);
  } catch (...) {
    return TONESHAPER_INTERNAL_ERROR;
  }
}
