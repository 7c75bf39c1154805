// Fixtures shared by the tests: temporary folders, WAV files, a stand-in
// frame codec.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "halvicodec/g7221/g7221.h"
#include "platform/byte_order.h"
#include "platform/testing/test_support.h"
#include "platform/wav.h"

namespace orla::test {

// Owns one folder for the length of a test. Declare it before objects that use files in it,
// because destruction runs in reverse order.
class TempDir {
 public:
  TempDir() {
    path_ = plat::testing::MakeTempFolder("orla-test-");
  }
  ~TempDir() {
    plat::testing::RemoveFolder(path_);
  }
  // Joins text and creates nothing, so a name may also point into a folder that doesn't exist.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Channels and bits change the header alone: ten samples marked as stereo are still 20 data bytes.
inline std::vector<std::uint8_t> WavBytes(const std::vector<std::int16_t>& samples, std::uint32_t rate = 16000,
                                          std::uint16_t channels = 1, std::uint16_t bits = 16) {
  // The header may state any width; the samples stay 16-bit.
  const plat::wav::PcmFormat format{1, channels, rate, rate * channels * bits / 8,
                                    static_cast<std::uint16_t>(channels * bits / 8), bits};
  const auto header = plat::wav::CanonicalHeader(format, samples.size() * 2);
  std::vector<std::uint8_t> out(header->begin(), header->end());
  out.resize(header->size() + samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    plat::StoreLe16(&out[header->size() + 2 * i], static_cast<std::uint16_t>(samples[i]));
  return out;
}

// Replaces an existing file. The stream closes on return, so the bytes can be read back at once.
inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A missing file gives an empty vector, just like an empty one; use Exists to tell them apart.
inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// The offset counts bytes, not words, and at + 1 must lie inside the vector.
inline std::uint16_t Word(const std::vector<std::uint8_t>& b, std::size_t at) { return plat::LoadLe16(&b[at]); }

// Assumes the 44-byte header that WavBytes writes; shorter input gives no samples and an odd last
// byte is ignored.
inline std::vector<std::int16_t> WavSamples(const std::vector<std::uint8_t>& wav) {
  std::vector<std::int16_t> s;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2) s.push_back(static_cast<std::int16_t>(Word(wav, i)));
  return s;
}

}  // namespace orla::test
