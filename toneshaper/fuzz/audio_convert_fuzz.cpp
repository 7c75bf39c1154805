// Arbitrary bytes as the input WAV file of AudioConvert. Besides not
// crashing, a call must leave either a well-formed 16 kHz mono file (result
// 0) or no output at all.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_files.h"
#include "platform/byte_order.h"
#include "toneshaper/toneshaper.h"

namespace {

// Keeps one run in the milliseconds.
constexpr std::size_t kMaxInput = 64 * 1024;
// Below 16000 Hz every input sample becomes 16000 / rate output samples,
// each a 50-tap sum: tiny rates would turn a few bytes into minutes of work.
constexpr std::uint32_t kMinUpsampledRate = 4000;
// 4 KB still spans many blocks of 128 samples, and keeps such a run (a sine
// per tap) near the others.
constexpr std::size_t kMaxUpsampledInput = 4 * 1024;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + std::min(size, kMaxInput));
  if (bytes.size() >= 28) {
    std::uint32_t rate = plat::LoadLe32(&bytes[24]);
    if (rate != 0 && rate < kMinUpsampledRate) {
      rate += kMinUpsampledRate;
      for (int i = 0; i < 4; ++i) bytes[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(rate >> (8 * i));
    }
    if (rate < 16000 && bytes.size() > kMaxUpsampledInput) bytes.resize(kMaxUpsampledInput);
  }

  const std::string in = toneshaper::fuzz::ScratchPath("in.wav");
  const std::string out = toneshaper::fuzz::ScratchPath("out.wav");
  toneshaper::fuzz::WriteBytes(in, bytes.data(), bytes.size());
  std::error_code ec;
  std::filesystem::remove(out, ec);

  std::int32_t result = AudioConvert(in.c_str(), out.c_str(), nullptr);
  Check(result >= TONESHAPER_DONE && result <= TONESHAPER_INTERNAL_ERROR);
  if (result != TONESHAPER_DONE) {
    Check(!std::filesystem::exists(out));
    return 0;
  }

  // The header and the file's size; a stream iterator over the samples
  // took a fifth of each run.
  const std::uintmax_t outSize = std::filesystem::file_size(out, ec);
  Check(!ec && outSize >= 44 && outSize % 2 == 0);
  std::uint8_t o[44];
  std::ifstream f(out, std::ios::binary);
  Check(static_cast<bool>(f.read(reinterpret_cast<char*>(o), sizeof o)));
  Check(std::memcmp(o, "RIFF", 4) == 0 && std::memcmp(&o[8], "WAVEfmt ", 8) == 0 && std::memcmp(&o[36], "data", 4) == 0);
  Check(plat::LoadLe32(&o[4]) == outSize - 8 && plat::LoadLe32(&o[40]) == outSize - 44);
  Check(plat::LoadLe32(&o[16]) == 16 && plat::LoadLe32(&o[24]) == 16000 && plat::LoadLe32(&o[28]) == 32000);
  Check(o[22] == 1 && o[23] == 0 && o[32] == 2 && o[33] == 0 && o[34] == 16 && o[35] == 0);
  return 0;
}
