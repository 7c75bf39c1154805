#include <limits>

#include "byte_output.h"
#include "codec_codes.h"
#include "drivers.h"
#include "orla_codec.h"
#include "orla_header.h"
#include "platform/files.h"
#include "platform/wav.h"
#include "wave_clip.h"

namespace orla {

void DecodeSegments(CallState& state, const FrameCodecFactory& frames, const HeaderInfo& header,
                    const std::uint8_t* input, std::int64_t length, ByteOutput& out) {
  std::int64_t position = header.headerBytes;
  // A next family code that names no coding ends the file like 0 does.
  for (int family = header.familyCode; FamilyBaseRate(family) != 0;) {
    state.currentBitRate = FamilyBaseRate(family);
    OrlaCodec codec(state, frames());
    codec.BindDecoderFiles(input, out, length, position);
    family = codec.DecodeSegment(header.SampleRate());
  }
}

namespace {

bool DecodeOne(CallState& state, const FrameCodecFactory& frames, const std::string& source) {
  auto input = plat::ReadWholeFile(source);
  if (!input) return false;
  const auto length = static_cast<std::int64_t>(input->size());
  const HeaderInfo header = ParseHeader(input->data(), length);
  // Without the rate tag there is no sample rate to state, and a word that
  // is no codec word means this is not an ORLA file at all.
  if (header.status != HeaderStatus::kOk) return false;
  state.rateTagSeen = header.rateTagSeen;
  state.rateWordLow = header.rateWordLow;
  state.rateWordHigh = header.rateWordHigh;
  const std::int32_t R = header.SampleRate();

  plat::File file = plat::File::Open(state.decoderDestination, plat::File::Mode::kCreate);
  if (!file) return false;
  plat::TempFile cleanup(state.decoderDestination);
  std::int64_t size = 0;
  {
    ByteOutput out(&file);
    const std::uint8_t zeros[kWavHeaderSize] = {};
    out.Write(zeros, sizeof zeros);
    DecodeSegments(state, frames, header, input->data(), length, out);
    if (!out.Flush()) return false;
    size = out.Size();
  }
  // The WAV header and the caller's size are 32-bit: a larger result could
  // only be stated wrongly.
  if (size > std::numeric_limits<std::int32_t>::max()) return false;
  const auto header44 = plat::wav::CanonicalHeader(plat::wav::PcmFormat::Pcm16(1, static_cast<std::uint32_t>(R)),
                                                   static_cast<std::uint64_t>(size) - kWavHeaderSize);
  if (!header44 || !file.Seek(0) || !file.Write(header44->data(), header44->size()) || !file.Close()) return false;
  state.decoderOutputSize = size;
  cleanup.Release();
  return true;
}

}  // namespace

bool RunDecodingDriver(CallState& state, const FrameCodecFactory& frames) {
  for (const std::string& source : state.sourcePaths)
    if (!DecodeOne(state, frames, source)) return false;
  return true;
}

std::int32_t DecoderCall(CallState& state, const FrameCodecFactory& frames, const char* sourcePath,
                         const char* destinationPath, std::int32_t* outFileSize) {
  const ListsClearedOnExit clear(state);
  if (!sourcePath || !destinationPath) return 0;
  state.sourcePaths.emplace_back(sourcePath);
  state.decoderDestination = destinationPath;
  state.decoderOutputSize = 0;
  if (!RunDecodingDriver(state, frames)) return 0;
  if (outFileSize) *outFileSize = static_cast<std::int32_t>(state.decoderOutputSize);
  return 1;
}

}  // namespace orla
