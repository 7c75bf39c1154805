// Streaming reader for 16-bit PCM WAV files, the input of both encoders.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace enc {

enum class WavStatus {
  kOk,
  kCannotOpen,   // missing or unreadable file
  kNotWav,       // no RIFF/WAVE header, or no fmt or data chunk
  kUnsupported,  // a WAV file, but not 16-bit PCM with 1 or 2 channels
  kReadError,
};

struct WavFormat {
  int channels = 0;
  int sampleRate = 0;
  std::int64_t frames = 0;  // sample frames in the data chunk
};

class WavSource {
 public:
  WavStatus Open(const std::string& path);
  const WavFormat& format() const { return format_; }

  // Reads up to `frames` frames of interleaved samples into `out`. Returns
  // the frames read: 0 at the end of the data, -1 on a read failure.
  std::int64_t Read(std::int16_t* out, std::int64_t frames);

 private:
  plat::File file_;
  WavFormat format_;
  std::int64_t remaining_ = 0;
};

}  // namespace enc
