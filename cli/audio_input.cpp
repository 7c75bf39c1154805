/*
 * Lets the host use the FFmpeg audio module without linking to it: the module's two functions are
 * looked up by name, and their C results become optionals with an error line. ProbeAudio and
 * DecodeAudio both ask AudioInputAvailable first, so a module that is not there gives a message
 * and not a call through a null pointer. DecodeAudio also draws the progress and warns about input
 * that was cut short or damaged.
 */
#include "cli/audio_input.h"

#include <cstdio>
#include <cstdlib>

#include "cli/audio_in/audio_in.h"
#include "cli/util.h"
#include "platform/modules.h"

namespace cli {

namespace {

// Members are initialised in the order they are declared, so module must stay first: the other two
// call Symbol on it.
struct Module {
  plat::Module module = plat::Module::LoadBesideLoaded(TD_AUDIO_IN_MODULE);
  decltype(&TdAudioProbe) probe = reinterpret_cast<decltype(&TdAudioProbe)>(module.Symbol("TdAudioProbe"));
  decltype(&TdAudioDecodeToWav) decode =
      reinterpret_cast<decltype(&TdAudioDecodeToWav)>(module.Symbol("TdAudioDecodeToWav"));
};

const Module& Loaded() { return Immortal<Module>(); }

constexpr const char* kMissing =
    "reading audio files other than 16-bit PCM WAV is not available in this build (no FFmpeg audio input)";

// user is the bar on DecodeAudio's stack, so it is valid only while that decode call runs.
void TD_CALL DrawProgress(double fraction, void* user) { static_cast<ProgressBar*>(user)->Update(fraction); }

}  // namespace

bool AudioInputAvailable() { return Loaded().probe && Loaded().decode; }

std::optional<AudioFacts> ProbeAudio(const std::string& path, std::string* error) {
  if (!AudioInputAvailable()) {
    *error = kMissing;
    return std::nullopt;
  }
  TdAudioInfo info{};
  char text[512] = {};
  if (Loaded().probe(path.c_str(), &info, text, sizeof text) != TD_AUDIO_IN_OK) {
    *error = text;
    return std::nullopt;
  }
  return AudioFacts{info.sampleRate, info.channels, info.seconds, info.codec};
}

std::optional<DecodedAudio> DecodeAudio(const std::string& path, const std::string& wavPath, int sampleRate,
                                        int channels, const std::string& label, std::string* error) {
  if (!AudioInputAvailable()) {
    *error = kMissing;
    return std::nullopt;
  }
  TdAudioResult result{};
  char text[512] = {};
  std::int32_t code;
  {
    ProgressBar bar(label);
    code = Loaded().decode(path.c_str(), wavPath.c_str(), sampleRate, channels, DrawProgress, &bar, &result, text,
                           sizeof text);
  }  // the bar's line ends before any message
  if (code != TD_AUDIO_IN_OK) {
    *error = text;
    return std::nullopt;
  }
  DecodedAudio d{sampleRate, channels, result.seconds, result.truncated != 0, result.expectedSeconds};
  if (d.truncated) {
    char line[256];
    if (d.expectedSeconds > 0)
      std::snprintf(line, sizeof line, "%s is cut short or damaged: read %.2f s of the %.2f s its header gives",
                    path.c_str(), d.seconds, d.expectedSeconds);
    else
      std::snprintf(line, sizeof line, "%s is damaged: read %.2f s, skipping %d damaged packets", path.c_str(),
                    d.seconds, result.damagedPackets);
    Warn(line);
  }
  return d;
}

// Needs at least one rate, as rates[0] is read at once. For 24000 with 16000 and 32000 to choose
// from, both are 8000 away and 32000 wins, whatever their order.
int NearestRate(int rate, const int* rates, int count) {
  int best = rates[0];
  for (int i = 0; i < count; ++i) {
    const long d = std::labs(static_cast<long>(rates[i]) - rate), b = std::labs(static_cast<long>(best) - rate);
    if (d < b || (d == b && rates[i] > best)) best = rates[i];
  }
  return best;
}

}  // namespace cli
