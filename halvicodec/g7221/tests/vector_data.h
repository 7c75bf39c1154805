// Access to the shared frame-codec reference vectors.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "g7221.h"
#include "platform/byte_order.h"

namespace g7221::testing {

// Locates and loads the reference vectors: a manifest row becomes a VectorCase, its file names are
// joined to VectorDir and read as words or samples, and WordBits feeds words to the decoder. Load
// failures give empty results rather than errors, so callers have to check sizes.
struct VectorCase {
  std::string name;
  int mode = 0;
  int bitsPerFrame = 0;
  std::string input;  // "-" when the case has no input samples
  std::string frames;
  std::string decoded;
  int frameCount = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in VectorCase's namespace.
inline void PrintTo(const VectorCase& c, std::ostream* os) {
  *os << c.name << "_" << c.mode << "_" << c.bitsPerFrame;
}

inline std::string VectorDir() { return std::string(TD_SHARED_DIR) + "/g7221/"; }

inline std::vector<VectorCase> LoadManifest() {
  std::vector<VectorCase> cases;
  std::ifstream in(VectorDir() + "manifest.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream row(line);
    VectorCase c;
    // Fields split at whitespace, so a blank column would shift the later ones; a row that fails
    // to parse is skipped.
    row >> c.name >> c.mode >> c.bitsPerFrame >> c.input >> c.frames >> c.decoded >> c.frameCount;
    if (row) cases.push_back(c);
  }
  return cases;
}

// Little-endian 16-bit words of a file; empty when it cannot be read.
inline std::vector<std::uint16_t> ReadWords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint16_t> words(bytes.size() / 2);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = plat::LoadLe16(&bytes[2 * i]);
  return words;
}

inline std::vector<std::int16_t> ReadSamples(const std::string& path) {
  const auto words = ReadWords(path);
  // Words above 32767 become negative samples, 0xFFFF giving -1.
  return {words.begin(), words.end()};
}

// Bits of a word sequence, most significant bit of each word first.
class WordBits : public BitSource {
 public:
  explicit WordBits(const std::vector<std::uint16_t>& words) : words_(words) {}
  int NextBit() override {
    if (pos_ >= words_.size() * 16) {
      ++pos_;
      return 0;
    }
    const int bit = (words_[pos_ / 16] >> (15 - pos_ % 16)) & 1;
    ++pos_;
    return bit;
  }
  std::size_t position() const { return pos_; }

 private:
  // Held by reference, so the words must outlive this reader.
  const std::vector<std::uint16_t>& words_;
  std::size_t pos_ = 0;
};

}  // namespace g7221::testing
