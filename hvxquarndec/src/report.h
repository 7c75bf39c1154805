// Every diagnostic line the decoder writes; nothing else in the library prints.
#pragma once

#include <cstdint>

namespace quarn::report {

void JsBoundBad(int layer, int modeExtension);  // standard error
void StopFrame(double stopValue, std::int16_t stopFrame);
void StartStopFrames(std::int32_t startFrame, std::int32_t stopFrame);
void DiffFrames(std::int32_t frames);
void FrameCount(std::int32_t frames);
void GenABFile();
void ABTimes(std::uint32_t aTimeMs, std::uint32_t bTimeMs);

}  // namespace quarn::report
