// Small WAV files for the tests, written and read back byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"


namespace toneshaper::testing {

// Describes the header that WavBytes writes; the defaults give the canonical 44 bytes. Tests set
// fields by designated initialisers, which must follow the declaration order.
struct WavLayout {
  std::uint16_t formatTag = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 16000;
  std::uint16_t bits = 16;
  std::uint32_t fmtSize = 16;       // extra bytes after the 16 are zero
  bool listChunk = false;           // a LIST chunk between "fmt " and "data"
  // Negative means the true size; any other value is stated in the header as it is, while the
  // samples written stay the same.
  std::int64_t dataSizeOverride = -1;
};

// Appends the low `bytes` bytes of v, least significant first: 0x0102 in two bytes becomes 02 01.
inline void Put(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Interleaved values in `samples`.
inline std::string WavBytes(const WavLayout& layout, const std::vector<std::int16_t>& samples) {
  std::string data;
  for (auto v : samples) Put(data, static_cast<std::uint16_t>(v), 2);
  std::string body = "WAVE";
  body += "fmt ";
  Put(body, layout.fmtSize, 4);
  Put(body, layout.formatTag, 2);
  Put(body, layout.channels, 2);
  Put(body, layout.rate, 4);
  Put(body, layout.rate * layout.channels * layout.bits / 8, 4);
  Put(body, static_cast<std::uint32_t>(layout.channels * layout.bits / 8), 2);
  Put(body, layout.bits, 2);
  // The comparison keeps the unsigned subtraction from wrapping: a stated size below 16 still gets
  // the 16 bytes written above and no padding.
  body.append(layout.fmtSize > 16 ? layout.fmtSize - 16 : 0, '\0');
  if (layout.listChunk) {
    body += "LIST";
    Put(body, 9, 4);  // odd size: no pad byte follows
    body += "INFOabcde";
  }
  body += "data";
  Put(body, layout.dataSizeOverride >= 0 ? static_cast<std::uint32_t>(layout.dataSizeOverride)
                                       : static_cast<std::uint32_t>(data.size()), 4);
  body += data;
  std::string file = "RIFF";
  // The RIFF size counts everything after itself, from "WAVE" on: 4 + 24 + 8 + 12 = 48 for a plain
  // file of six samples.
  Put(file, static_cast<std::uint32_t>(body.size()), 4);
  return file + body;
}

// The temporary stream is closed at the end of the statement, so the file is complete when a test
// opens it next. Binary mode keeps 0x0A bytes from being translated.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Reads a little-endian value, the reverse of Put. The step through unsigned char keeps a byte of
// 0x80 or more from spreading its sign over the higher bits.
inline std::uint32_t Get(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

// The samples after a 44-byte header.
inline std::vector<std::int16_t> Samples44(const std::string& file) {
  std::vector<std::int16_t> out;
  // Stops before an odd last byte; a file of 44 bytes or fewer gives no samples.
  for (std::size_t i = 44; i + 1 < file.size(); i += 2) out.push_back(static_cast<std::int16_t>(Get(file, i, 2)));
  return out;
}

// `n` counts samples per channel; each value is repeated for every channel, so the result holds n
// * channels values.
inline std::vector<std::int16_t> Sine(double freq, double rate, double amplitude, std::size_t n,
                                      std::size_t channels = 1) {
  std::vector<std::int16_t> s;
  for (std::size_t i = 0; i < n; ++i) {
    auto v = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * freq * i / rate)));
    for (std::size_t c = 0; c < channels; ++c) s.push_back(v);
  }
  return s;
}

// Amplitude of the `freq` component of x[from..] (least squares on sin/cos).
inline double Amplitude(const std::vector<std::int16_t>& x, double freq, double rate, std::size_t from = 0) {
  double re = 0, im = 0;
  std::size_t n = 0;
  for (std::size_t i = from; i < x.size(); ++i, ++n) {
    double ph = 2 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    re += x[i] * std::cos(ph);
    im += x[i] * std::sin(ph);
  }
  // Over whole cycles a sine of amplitude A correlates to A * n / 2, hence the factor 2 / n.
  // Taking both sums together makes the result independent of phase. An empty range gives 0.
  return n ? 2.0 * std::hypot(re, im) / static_cast<double>(n) : 0.0;
}

// A folder of its own per test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = plat::testing::MakeTempFolder("toneshaper-");
    // A fatal failure here skips the test body, which would otherwise write into the working
    // directory, as Path would return the bare name.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { plat::testing::RemoveFolder(dir_.string()); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

}  // namespace toneshaper::testing
