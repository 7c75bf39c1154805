// Runs the frame codec over a number of frames, for instruction counting:
//   g7221_frames encode LENGTH BITS FRAMES
//   g7221_frames decode LENGTH BITS FRAMES STREAM.bit
// Everything outside the frame loop is independent of FRAMES, so the
// difference of two runs gives the cost per frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "bench_input.h"
#include "platform/byte_order.h"

// Runs one direction of the codec for the requested frames and prints a checksum of the results.
// Both branches set up one codec state before the loop and carry it through all frames, so the
// frames must run in order. Bad arguments return 2, and a stream without a whole frame returns 1.
int main(int argc, char** argv) {
  using namespace g7221;
  using namespace g7221::bench;
  const bool encode = argc == 5 && std::strcmp(argv[1], "encode") == 0;
  const bool decode = argc == 6 && std::strcmp(argv[1], "decode") == 0;
  if (!encode && !decode) {
    std::fprintf(stderr, "usage: %s encode LENGTH BITS FRAMES | decode LENGTH BITS FRAMES FILE\n", argv[0]);
    return 2;
  }
  // Any value other than 640 falls back to 320.
  const int length = std::atoi(argv[2]) == 640 ? 640 : 320;
  const BenchMode m{length, length == 640 ? 28 : 14, std::atoi(argv[3])};
  const int frames = std::atoi(argv[4]);
  // Text that is not a number parses as 0 and is rejected here. The multiple of 16 makes a frame
  // fill whole words, which the index of the last word below relies on.
  if (m.bitsPerFrame < 320 || m.bitsPerFrame > 960 || m.bitsPerFrame % 16 != 0 || frames <= 0) {
    std::fprintf(stderr, "bad arguments\n");
    return 2;
  }
  unsigned checksum = 0;
  if (encode) {
    const auto pcm = LoadSpeech(m.length, frames);
    EncoderState enc;
    ResetEncoder(enc, m.length);
    std::int16_t coefs[kMaxFrameLength];
    std::uint16_t words[kMaxBitsPerFrame / 16];
    for (int f = 0; f < frames; ++f) {
      const std::int16_t shift = AnalyzeFrame(&pcm[static_cast<std::size_t>(f * m.length)], enc, coefs);
      EncodeFrame(m.bitsPerFrame, m.regions, coefs, shift, words);
      // Folding in the first and last word makes the printed value depend on each frame's output;
      // unsigned arithmetic wraps on overflow.
      checksum = checksum * 31 + words[0] + words[m.bitsPerFrame / 16 - 1];
    }
  } else {
    std::ifstream in(argv[5], std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint16_t> stream(bytes.size() / 2);
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = plat::LoadLe16(&bytes[2 * i]);
    // Counts whole frames only: 100 words at 480 bits give 1600 / 480 = 3.
    const int available = static_cast<int>(stream.size() * 16 / static_cast<std::size_t>(m.bitsPerFrame));
    if (available == 0) {
      std::fprintf(stderr, "no frames in %s\n", argv[5]);
      return 1;
    }
    DecoderState dec;
    ResetDecoder(dec, m.length);
    BufferBits bits(stream);
    std::int16_t coefs[kMaxFrameLength], out[kMaxFrameLength];
    for (int f = 0; f < frames; ++f) {
      // Replays a short stream: with 3 frames available it rewinds before frames 0, 3 and 6. The
      // decoder state is not reset with it.
      if (f % available == 0) bits.Rewind();
      const std::int16_t shift = DecodeFrame(bits, m.bitsPerFrame, m.regions, dec, coefs);
      SynthesizeFrame(coefs, shift, dec, out);
      // The cast maps a negative XOR result into 0..65535, so -1 adds 65535.
      checksum = checksum * 31 + static_cast<std::uint16_t>(out[0] ^ out[m.length - 1]);
    }
  }
  std::printf("%08x\n", checksum);
  return 0;
}
