// Arbitrary bytes as the equaliser's settings file, over a short fixed
// input: any band values must give a result and a well-formed output.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "toneshaper/toneshaper.h"

namespace {

constexpr std::size_t kMaxSettings = 8 * 1024;

// Appends the low n bytes of v, least significant first as WAV fields need: 16000 in four bytes
// becomes 80 3E 00 00.
void Put(std::vector<std::uint8_t>& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// 0.1 s of a loud two-tone mix at 16000 Hz mono.
const std::vector<std::uint8_t>& InputWav() {
  static const std::vector<std::uint8_t> wav = [] {
    constexpr std::uint32_t kSamples = 1600;
    std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own eight leading bytes: 36 header bytes plus 3200 of data give
    // 3236.
    Put(b, 36 + 2 * kSamples, 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
    Put(b, 16, 4);
    Put(b, 1, 2);
    Put(b, 1, 2);
    Put(b, 16000, 4);
    Put(b, 32000, 4);
    Put(b, 2, 2);
    Put(b, 16, 2);
    for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
    Put(b, 2 * kSamples, 4);
    for (std::uint32_t n = 0; n < kSamples; ++n) {
      // The two amplitudes add up to at most 32000, so the cast to int16_t cannot overflow.
      double v = 20000 * std::sin(2 * std::numbers::pi * 300 * n / 16000.0) +
                 12000 * std::sin(2 * std::numbers::pi * 2900 * n / 16000.0);
      Put(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)), 2);
    }
    return b;
  }();
  return wav;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = toneshaper::fuzz::ScratchPath("in.wav");
  const std::string ini = toneshaper::fuzz::ScratchPath("eq.ini");
  const std::string out = toneshaper::fuzz::ScratchPath("out.wav");
  // The input is the same for every run, so it is written once per process; only the settings file
  // changes.
  static const bool written = [&] {
    toneshaper::fuzz::WriteBytes(in, InputWav().data(), InputWav().size());
    return true;
  }();
  (void)written;
  toneshaper::fuzz::WriteBytes(ini, data, std::min(size, kMaxSettings));

  std::int32_t result = AudioConvert(in.c_str(), out.c_str(), ini.c_str());
  if (result != TONESHAPER_DONE) std::abort();
  std::error_code ec;
  // At 16000 Hz mono each input sample gives one output sample, so both files have 44 + 3200 =
  // 3244 bytes. A missing output sets ec and fails too.
  if (std::filesystem::file_size(out, ec) != InputWav().size() || ec) std::abort();
  return 0;
}
