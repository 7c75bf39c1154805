#include <array>
#include <cstring>

#include "byte_output.h"
#include "codec_codes.h"
#include "drivers.h"
#include "orla_codec.h"
#include "orla_header.h"
#include "platform/files.h"
#include "wave_clip.h"

namespace orla {
namespace {

void PutU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  PutU16(p, v & 0xFFFF);
  PutU16(p + 2, v >> 16);
}

std::array<std::uint8_t, kWavHeaderSize> WavHeader(std::int32_t rate, std::uint32_t dataSize) {
  std::array<std::uint8_t, kWavHeaderSize> h{};
  std::uint8_t* p = h.data();
  std::memcpy(p, "RIFF", 4);
  PutU32(p + 4, dataSize + 36);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  PutU32(p + 16, 16);
  PutU16(p + 20, 1);
  PutU16(p + 22, 1);
  PutU32(p + 24, static_cast<std::uint32_t>(rate));
  PutU32(p + 28, 2u * static_cast<std::uint32_t>(rate));
  PutU16(p + 32, 2);
  PutU16(p + 34, 16);
  std::memcpy(p + 36, "data", 4);
  PutU32(p + 40, dataSize);
  return h;
}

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
  plat::RemoveOnFailure cleanup(state.decoderDestination);
  std::int64_t size = 0;
  {
    ByteOutput out(&file);
    const std::uint8_t zeros[kWavHeaderSize] = {};
    out.Write(zeros, sizeof zeros);
    std::int64_t position = header.headerBytes;
    // A next family code that names no coding ends the file like 0 does.
    for (int family = header.familyCode; FamilyBaseRate(family) != 0;) {
      state.currentBitRate = FamilyBaseRate(family);
      OrlaCodec codec(state, frames());
      codec.BindDecoderFiles(input->data(), out, length, position);
      family = codec.DecodeSegment(R);
    }
    if (!out.Flush()) return false;
    size = out.Size();
  }
  const auto header44 = WavHeader(R, static_cast<std::uint32_t>(size - static_cast<std::int64_t>(kWavHeaderSize)));
  if (!file.Seek(0) || !file.Write(header44.data(), header44.size()) || !file.Close()) return false;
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
  struct ClearOnExit {
    CallState& s;
    ~ClearOnExit() { s.ClearLists(); }
  } clear{state};
  if (!sourcePath || !destinationPath) return 0;
  state.sourcePaths.emplace_back(sourcePath);
  state.decoderDestination = destinationPath;
  state.decoderOutputSize = 0;
  if (!RunDecodingDriver(state, frames)) return 0;
  if (outFileSize) *outFileSize = static_cast<std::int32_t>(state.decoderOutputSize);
  return 1;
}

}  // namespace orla
