// Any bytes as a WAV or scrambled WAV input, encoded at any rate with or
// without silence compression. The first byte picks reader, rate and
// silence; the rest is the file. An accepted input must encode to a file
// that decodes to exactly its frames.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "halvicodec/byte_output.h"
#include "halvicodec/call_state.h"
#include "halvicodec/drivers.h"
#include "halvicodec/frame_codec.h"
#include "halvicodec/orla_header.h"
#include "halvicodec/segment_params.h"
#include "halvicodec/wave_clip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  const std::vector<std::uint8_t> file(data + 1, data + size);

  orla::WaveClip clip;
  const int result = (pick & 1) ? clip.LoadScrambledWavBytes(file) : clip.LoadWavBytes(file);
  if (result != orla::kWaveOk) {
    if (!clip.Samples().empty()) std::abort();  // a refused input keeps nothing
    return 0;
  }
  const std::int32_t codecCode = 32 + (pick >> 1 & 7) % 5;
  const std::uint32_t options = (pick & 0x10) ? 1 : 0;
  const orla::SegmentParams params = orla::MakeSegmentParams(codecCode, options);

  orla::CallState state;
  orla::ByteOutput encoded;
  orla::EncodeClip(state, orla::MakeTransformFrameCodec, clip, params, encoded);
  const auto& bytes = encoded.Bytes();
  if (bytes.size() % 2 != 0) std::abort();

  const auto length = static_cast<std::int64_t>(bytes.size());
  const orla::HeaderInfo header = orla::ParseHeader(bytes.data(), length);
  if (header.status != orla::HeaderStatus::kOk || header.SampleRate() != clip.SampleRate()) std::abort();
  orla::ByteOutput decoded;
  orla::DecodeSegments(state, orla::MakeTransformFrameCodec, header, bytes.data(), length, decoded);
  const std::int64_t frames = (static_cast<std::int64_t>(clip.SampleCount()) + 319) / 320;
  if (decoded.Size() != frames * 320 * 2) std::abort();
  return 0;
}
