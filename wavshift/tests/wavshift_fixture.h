// Each test gets its own temporary folder (also the library's temporary
// folder) and its own class registration file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wavshift_test {

struct Wav {
  std::uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
  std::uint32_t rate = 0, avgBytes = 0;
  std::vector<std::uint8_t> data;
};

// Reads a file written by the conversion: it must have the canonical
// 44-byte header whose sizes match the file.
std::optional<Wav> ReadCanonicalWav(const std::string& path);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::int16_t> AsInt16(const std::vector<std::uint8_t>& bytes);
// Largest difference between two sample sequences over their common length.
int MaxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b);

// Runs ffmpeg quietly with `args`; true on success.
bool Ffmpeg(const std::string& args);

class WavshiftTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Registers the built filter module for this test, and waits for it.
  void RegisterFilter();
  bool RegistrationNames(const std::string& module) const;
  // Runs a conversion with standard error captured into `log`.
  std::int32_t Convert(const std::string& in, const std::string& out, std::string* log);
  std::int32_t ConvertEx(const std::string& in, const std::string& out, int channels, int rate, int bits,
                         std::string* log);

  std::string dir_;

 private:
  std::optional<std::string> oldTmp_;
};

}  // namespace wavshift_test
