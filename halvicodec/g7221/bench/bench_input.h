// Input for the frame codec benchmarks: speech from the shared vectors, or
// a synthetic signal when they are not there.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "g7221.h"
#include "platform/byte_order.h"

namespace g7221::bench {

// Supplies benchmark input in three steps. LoadSpeech yields length * frames samples, EncodeAll
// turns samples into one run of 16-bit words, and BufferBits serves such words bit by bit as a
// BitSource. Lengths are in samples, and bitsPerFrame is divided by 16 to get the words per frame.
struct BenchMode {
  int length;
  int regions;
  int bitsPerFrame;
};

inline std::vector<std::int16_t> LoadSpeech(int length, int frames) {
  std::vector<std::int16_t> pcm;
  std::ifstream in(std::string(TD_SHARED_DIR) + "/g7221/speech_" + std::to_string(length) + ".pcm",
                   std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Stopping at i + 1 drops an odd trailing byte and keeps the loop from running on an empty
  // buffer.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) pcm.push_back(static_cast<std::int16_t>(plat::LoadLe16(&bytes[i])));
  const std::size_t want = static_cast<std::size_t>(length) * static_cast<std::size_t>(frames);
  // A file that cannot be opened reads as empty, so it lands here just like one shorter than a
  // frame.
  if (pcm.size() < static_cast<std::size_t>(length)) {
    pcm.clear();
    for (std::size_t i = 0; i < want; ++i) {
      // 50 frames a second: length 320 gives 16000 samples per second.
      const double t = static_cast<double>(i) / (length * 50.0);
      pcm.push_back(static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * t) *
                                              (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t))));
    }
  }
  // Keeps whole frames only, so repeats join at a frame boundary: 1000 samples at length 320
  // become 960.
  pcm.resize(pcm.size() / static_cast<std::size_t>(length) * static_cast<std::size_t>(length));
  while (pcm.size() < want) pcm.insert(pcm.end(), pcm.begin(), pcm.begin() + static_cast<long>(std::min(pcm.size(), want - pcm.size())));
  pcm.resize(want);
  return pcm;
}

// Encodes the whole signal; frames back to back.
inline std::vector<std::uint16_t> EncodeAll(const BenchMode& m, const std::vector<std::int16_t>& pcm) {
  EncoderState enc;
  ResetEncoder(enc, m.length);
  std::vector<std::uint16_t> out;
  std::int16_t coefs[kMaxFrameLength];
  std::uint16_t words[kMaxBitsPerFrame / 16];
  // A partial frame at the end is not encoded.
  for (std::size_t f = 0; f + static_cast<std::size_t>(m.length) <= pcm.size(); f += static_cast<std::size_t>(m.length)) {
    const std::int16_t shift = AnalyzeFrame(&pcm[f], enc, coefs);
    EncodeFrame(m.bitsPerFrame, m.regions, coefs, shift, words);
    out.insert(out.end(), words, words + m.bitsPerFrame / 16);
  }
  return out;
}

// Bits of a word buffer, first bit in each word's most significant position.
class BufferBits : public BitSource {
 public:
  // Keeps a pointer into the vector, which must outlive the reader and not reallocate.
  explicit BufferBits(const std::vector<std::uint16_t>& words)
      : data_(words.data()), bits_(words.size() * 16) {}
  int NextBit() override {
    if (pos_ >= bits_) return 0;
    // Position 17 reads word 1, shifted right by 14.
    const int bit = (data_[pos_ >> 4] >> (15 - (pos_ & 15))) & 1;
    ++pos_;
    return bit;
  }
  void Rewind() { pos_ = 0; }

 private:
  const std::uint16_t* data_;
  std::size_t bits_;
  std::size_t pos_ = 0;
};

}  // namespace g7221::bench
