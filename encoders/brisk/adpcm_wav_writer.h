// IMA ADPCM WAV output through libavcodec's encoder and libavformat's WAV
// muxer, written into an already open file (no URL parsing of the path).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/files.h"

namespace brisk {

class AdpcmWavWriter {
 public:
  AdpcmWavWriter();
  ~AdpcmWavWriter();
  AdpcmWavWriter(const AdpcmWavWriter&) = delete;
  AdpcmWavWriter& operator=(const AdpcmWavWriter&) = delete;

  // Sets up the encoder and writes the file header.
  bool Open(plat::File& out, int sampleRate, int channels, int blockAlign);
  // Appends interleaved samples.
  bool Write(const std::int16_t* samples, std::int64_t frames);
  // Codes what is left (the last block padded with silence), writes the
  // trailer and fixes up the header sizes.
  bool Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brisk
