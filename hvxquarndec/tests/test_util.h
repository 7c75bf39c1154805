// Helpers shared by the decoder's tests: temporary folders, files, WAV
// parsing, SNR, and a writer for hand-made masked streams.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/testing/test_support.h"
#include "tests/support/test_data.h"

namespace qtest {

inline const std::string kShared = td::test::DataPath("quarn/");

// A reference stream's bytes; a missing file fails the test with its name.
inline std::vector<std::uint8_t> SharedBytes(const std::string& path) { return td::test::ReadDataFile(path); }

// A folder of its own per test, removed at the end.
class TempDir {
 public:
  TempDir() : path_(plat::testing::MakeTempFolder("quarn_test_")) {}
  ~TempDir() { plat::testing::RemoveFolder(path_.string()); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t o) { return plat::LoadLe32(&b[o]); }
inline std::uint16_t LE16(const std::vector<std::uint8_t>& b, std::size_t o) { return plat::LoadLe16(&b[o]); }

inline std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::vector<std::int16_t> s((bytes.size() - offset) / 2);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(LE16(bytes, offset + 2 * i));
  return s;
}

// SNR of `got` against `ref` in dB (infinite when equal).
inline double Snr(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& got) {
  double sig = 0, err = 0;
  for (std::size_t i = 0; i < ref.size() && i < got.size(); ++i) {
    sig += double(ref[i]) * ref[i];
    double e = double(ref[i]) - got[i];
    err += e * e;
  }
  if (err == 0) return INFINITY;
  return 10 * std::log10(sig / err);
}

// Builds a Layer II bitstream bit by bit; Masked() gives the file bytes.
class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
  }
  void AlignByte() {
    while (bits_.size() % 8) bits_.push_back(false);
  }
  void AlignWord() {
    while (bits_.size() % 16) bits_.push_back(false);
  }
  std::size_t Size() const { return bits_.size(); }
  // Pads to a word, then XORs every word with the mask.
  std::vector<std::uint8_t> Masked(std::uint16_t mask = 0x9E37) const {
    std::vector<bool> b = bits_;
    while (b.size() % 16) b.push_back(false);
    std::vector<std::uint8_t> out(b.size() / 8);
    for (std::size_t i = 0; i < b.size(); i += 16) {
      std::uint16_t w = 0;
      for (int k = 0; k < 16; ++k) w = static_cast<std::uint16_t>((w << 1) | b[i + k]);
      plat::StoreBe16(&out[i / 8], w ^ mask);
    }
    return out;
  }
  // Appends the end-of-stream marker on a word boundary.
  void EndMarker() {
    AlignWord();
    Put(0xFFFD, 16);
    Put(0xE1F6, 16);
  }

 private:
  std::vector<bool> bits_;
};

struct HeaderFields {
  int sync = 0xFFF;  // 12 bits; 0xFFE for the lowest family
  int id = 1;
  int layerField = 2;  // layer II
  int protectionBit = 1;  // 1: no CRC
  int bitRateIndex = 4;
  int sampleRateIndex = 1;
  int padding = 0;
  int privateBit = 0;
  int mode = 3;
  int modeExtension = 0;
  int copyright = 0;
  int original = 0;
  int emphasis = 0;
};

inline void PutHeader(BitWriter& w, const HeaderFields& h) {
  w.Put(h.sync, 12);
  w.Put(h.id, 1);
  w.Put(h.layerField, 2);
  w.Put(h.protectionBit, 1);
  w.Put(h.bitRateIndex, 4);
  w.Put(h.sampleRateIndex, 2);
  w.Put(h.padding, 1);
  w.Put(h.privateBit, 1);
  w.Put(h.mode, 2);
  w.Put(h.modeExtension, 2);
  w.Put(h.copyright, 1);
  w.Put(h.original, 1);
  w.Put(h.emphasis, 2);
}

}  // namespace qtest
