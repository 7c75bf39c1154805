// The drivers behind the two exports, and the exports' own steps, over any
// frame codec (the library passes the transform coder).
#pragma once

#include <cstdint>

#include "call_state.h"
#include "frame_codec.h"

namespace orla {

// Encodes every source of the list with the first SegmentParams record;
// false (and no destination file left) when a source is refused or an
// output cannot be written.
bool RunEncodingDriver(CallState& state, const FrameCodecFactory& frames);

// Decodes every source of the list; false (and no destination file left)
// when a source cannot be read or is no ORLA file, or the output fails.
bool RunDecodingDriver(CallState& state, const FrameCodecFactory& frames);

std::int32_t EncoderCall(CallState& state, const FrameCodecFactory& frames, const char* sourcePath,
                         const char* destinationPath, std::int32_t* outFileSize, std::int32_t codecCode,
                         std::uint32_t options);
std::int32_t DecoderCall(CallState& state, const FrameCodecFactory& frames, const char* sourcePath,
                         const char* destinationPath, std::int32_t* outFileSize);

}  // namespace orla
