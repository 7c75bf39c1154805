// The drivers behind the two exports, and the exports' own steps, over any
// frame codec (the library passes the transform coder).
#pragma once

#include <cstdint>

#include "byte_output.h"
#include "call_state.h"
#include "frame_codec.h"
#include "orla_header.h"
#include "segment_params.h"
#include "wave_clip.h"

namespace orla {

// Encodes every source of the list with the first SegmentParams record;
// false (and no destination file left) when a source is refused or an
// output cannot be written.
bool RunEncodingDriver(CallState& state, const FrameCodecFactory& frames);

// Decodes every source of the list; false (and no destination file left)
// when a source cannot be read or is no ORLA file, or the output fails.
bool RunDecodingDriver(CallState& state, const FrameCodecFactory& frames);

// The cores of the drivers, writing to any output: one accepted clip (its
// samples held or still in the file) into an ORLA file image (header and
// one segment), and the segments of a parsed ORLA file into samples (the
// WAV header is the caller's).
void EncodeClip(CallState& state, const FrameCodecFactory& frames, WaveClip& clip, const SegmentParams& params,
                ByteOutput& out);
void DecodeSegments(CallState& state, const FrameCodecFactory& frames, const HeaderInfo& header,
                    const std::uint8_t* input, std::int64_t length, ByteOutput& out);

std::int32_t EncoderCall(CallState& state, const FrameCodecFactory& frames, const char* sourcePath,
                         const char* destinationPath, std::int32_t* outFileSize, std::int32_t codecCode,
                         std::uint32_t options);
std::int32_t DecoderCall(CallState& state, const FrameCodecFactory& frames, const char* sourcePath,
                         const char* destinationPath, std::int32_t* outFileSize);

}  // namespace orla
