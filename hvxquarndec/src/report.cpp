/*
 * Formats the decoder's diagnostics as labelled text lines. JsBoundBad goes to standard error and
 * the others to standard output. Only ABTimes flushes, which also pushes out lines that earlier
 * calls left in the buffer.
 */
#include "report.h"

#include <cstdio>

namespace quarn::report {

void JsBoundBad(int layer, int modeExtension) {
  std::fprintf(stderr, "js_bound bad layer/modext (%d/%d)\n", layer, modeExtension);
}

void StopFrame(double stopValue, std::int16_t stopFrame) {
  std::printf("dbStopFrm=%.8f,stopfrm=%d\n", stopValue, stopFrame);
}

void StartStopFrames(std::int32_t startFrame, std::int32_t stopFrame) {
  std::printf("StartFrm=%d\n", startFrame);
  std::printf("StopFrm=%d\n", stopFrame);
}

void DiffFrames(std::int32_t frames) { std::printf("DiffFrm=%d\n", frames); }

void FrameCount(std::int32_t frames) { std::printf("FrmCnt=%d\n", frames); }

void GenABFile() { std::printf("Quarn_GenABFile\n"); }

void ABTimes(std::uint32_t aTimeMs, std::uint32_t bTimeMs) {
  // The cast fits %d; times from 2^31 ms up print as negative numbers.
  std::printf("dwATime=%d\n", static_cast<int>(aTimeMs));
  std::printf("dwBTime=%d\n", static_cast<int>(bTimeMs));
  std::fflush(stdout);
}

}  // namespace quarn::report
