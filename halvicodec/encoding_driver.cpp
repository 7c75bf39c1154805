/*
 * Encodes a source file into an ORLA file and reports its size. EncoderCall checks the arguments
 * and fills the lists in CallState, RunEncodingDriver takes each source from there, EncodeOne
 * handles the files and EncodeClip produces the bytes. Sizes travel back through the same
 * CallState, so they must be read before its lists are cleared.
 */
#include <string_view>

#include "byte_output.h"
#include "codec_codes.h"
#include "drivers.h"
#include "orla_codec.h"
#include "orla_header.h"
#include "platform/files.h"
#include "platform/text.h"
#include "wave_clip.h"

namespace orla {
namespace {

// The samples stay in the file: the encoder reads them twice, once for the
// silence detector and once for the frames.
int OpenSource(WaveClip& clip, const std::string& path) {
  // The dot is not compared, and a path shorter than three characters gives an empty tail that
  // matches neither kind.
  const std::string_view tail = path.size() >= 3 ? std::string_view(path).substr(path.size() - 3) : "";
  if (plat::EqualsIgnoreCase(tail, "WAV")) return clip.OpenWav(path);
  if (plat::EqualsIgnoreCase(tail, "HXW")) return clip.OpenScrambledWav(path);
  return -1;
}

}  // namespace

void EncodeClip(CallState& state, const FrameCodecFactory& frames, WaveClip& clip, const SegmentParams& params,
                ByteOutput& out) {
  const CodecCodeEntry* code = FindCodecCode(params.codecCode);
  if (!code) return;
  const std::int32_t R = clip.SampleRate();
  OrlaCodec codec(state, frames(), &params);
  state.currentBitRate = code->bitRate;
  state.rateTagSeen = true;
  // The rate is split because a signed 16-bit word cannot hold the higher ones: 48000 becomes
  // 16000 and 1.
  state.rateWordLow = RateWordLow(R);
  state.rateWordHigh = RateWordHigh(R);
  out.WriteWord(kSampleRateTag);
  out.WriteWord(static_cast<std::uint16_t>(state.rateWordLow));
  out.WriteWord(static_cast<std::uint16_t>(state.rateWordHigh));
  codec.WriteCodecWord(out, R, params.silenceOff);

  std::int64_t consumed = 0;
  codec.BindEncoderSource(clip, out, consumed);
  const auto N = static_cast<std::int32_t>(clip.Count());
  // The end index is inclusive, hence N - 1. The next family code 0 names no coding, which is what
  // stops DecodeSegments after this segment.
  codec.EncodeSegment(0, N - 1, 0, R, params.silenceOn);
}

namespace {

bool EncodeOne(CallState& state, const FrameCodecFactory& frames, const std::string& source,
               const SegmentParams& params) {
  // The input is read before the destination is touched, so a refused
  // source never leaves an empty or truncated file behind.
  WaveClip clip;
  if (OpenSource(clip, source) != kWaveOk) return false;
  // Checked before the destination is created, since EncodeClip has no result and would just write
  // nothing for an unknown code.
  const CodecCodeEntry* code = FindCodecCode(params.codecCode);
  if (!code) return false;

  plat::File file = plat::File::Open(state.encoderDestination, plat::File::Mode::kCreate);
  if (!file) return false;
  plat::TempFile cleanup(state.encoderDestination);

  {
    // The scope ends the buffer's life while the file is still open, because its destructor
    // flushes into that file.
    ByteOutput out(&file);
    EncodeClip(state, frames, clip, params, out);
    // Samples are read during encoding, so a read error shows only now.
    if (!out.Flush() || clip.Failed()) return false;
  }
  const std::int64_t size = file.Size();
  if (!file.Close() || size < 0) return false;
  state.outputSizes.push_back(static_cast<std::int32_t>(size));
  cleanup.Release();
  return true;
}

}  // namespace

bool RunEncodingDriver(CallState& state, const FrameCodecFactory& frames) {
  if (state.segmentParams.empty()) return false;
  for (const std::string& source : state.sourcePaths)
    if (!EncodeOne(state, frames, source, state.segmentParams.front())) return false;
  return true;
}

std::int32_t EncoderCall(CallState& state, const FrameCodecFactory& frames, const char* sourcePath,
                         const char* destinationPath, std::int32_t* outFileSize, std::int32_t codecCode,
                         std::uint32_t options) {
  // Runs on every return and on exceptions, after the size has been copied out.
  const ListsClearedOnExit clear(state);
  if (!sourcePath || !destinationPath) return 0;
  state.sourcePaths.emplace_back(sourcePath);
  state.encoderDestination = destinationPath;
  if (codecCode < kFirstCodecCode || codecCode > kLastCodecCode) return 0;
  state.segmentParams.push_back(MakeSegmentParams(codecCode, options));
  if (state.sourcePaths.empty() || state.segmentParams.empty()) return 0;
  if (!RunEncodingDriver(state, frames) || state.outputSizes.empty()) return 0;
  // A refused call leaves the caller's size untouched.
  if (outFileSize) *outFileSize = state.outputSizes.front();
  return 1;
}

}  // namespace orla
