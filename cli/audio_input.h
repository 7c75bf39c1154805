// The host's side of the audio input module: loads it on first use (so
// commands that read no audio never load FFmpeg) and draws its progress.
#pragma once

#include <optional>
#include <string>

namespace cli {

struct AudioFacts {
  int sampleRate = 0;
  int channels = 0;
  double seconds = -1;  // unknown when < 0
  std::string codec;    // FFmpeg's codec name
};

struct DecodedAudio {
  int sampleRate = 0;
  int channels = 0;
  double seconds = 0;
  bool truncated = false;
  double expectedSeconds = -1;
};

// True when this build carries the module and it loads.
bool AudioInputAvailable();

// The stream's format; nullopt with one line in `error` when it cannot be read.
std::optional<AudioFacts> ProbeAudio(const std::string& path, std::string* error);

// Decodes `path` to a 16-bit PCM WAV file at `sampleRate` with `channels`
// (0 keeps the stream's, at most two), with a progress bar labelled
// `label` on a terminal. A truncated input gives a warning line on
// standard error naming how much was read.
std::optional<DecodedAudio> DecodeAudio(const std::string& path, const std::string& wavPath, int sampleRate,
                                        int channels, const std::string& label, std::string* error);

// The rate in `rates` nearest to `rate` (ties go up).
int NearestRate(int rate, const int* rates, int count);


}  // namespace cli
