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

namespace orla::test {

class TempDir {
 public:
  TempDir() {
    path_ = plat::testing::MakeTempFolder("orla-test-");
  }
  ~TempDir() {
    plat::testing::RemoveFolder(path_);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void PutLE(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::vector<std::uint8_t> WavBytes(const std::vector<std::int16_t>& samples, std::uint32_t rate = 16000,
                                          std::uint16_t channels = 1, std::uint16_t bits = 16) {
  std::vector<std::uint8_t> out;
  const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  PutLE(out, dataSize + 36, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLE(out, 16, 4);
  PutLE(out, 1, 2);
  PutLE(out, channels, 2);
  PutLE(out, rate, 4);
  PutLE(out, rate * channels * bits / 8, 4);
  PutLE(out, static_cast<std::uint32_t>(channels * bits / 8), 2);
  PutLE(out, bits, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLE(out, dataSize, 4);
  for (std::int16_t s : samples) PutLE(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::uint16_t Word(const std::vector<std::uint8_t>& b, std::size_t at) { return plat::LoadLe16(&b[at]); }

inline std::vector<std::int16_t> WavSamples(const std::vector<std::uint8_t>& wav) {
  std::vector<std::int16_t> s;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2) s.push_back(static_cast<std::int16_t>(Word(wav, i)));
  return s;
}

}  // namespace orla::test
