// Audio helpers for tests: WAV files, test signals, SNR, temp folders and
// running the command-line tools that check our output independently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

struct Pcm {
  int channels = 1;
  int sampleRate = 16000;
  std::vector<std::int16_t> samples;  // interleaved
  std::size_t frames() const { return samples.size() / static_cast<std::size_t>(channels); }
};

// Canonical 44-byte header 16-bit PCM WAV.
bool WriteWav(const std::string& path, const Pcm& pcm);
// Any 16-bit PCM WAV (mono or stereo).
std::optional<Pcm> ReadWav(const std::string& path);

// A voiced, syllable-paced signal with speech's spectral slope: harmonics
// of a gliding pitch, shaped by two moving formants, with short pauses.
std::vector<std::int16_t> SpeechLike(int sampleRate, double seconds, double pitchHz = 130.0);
// Interleaves channels of equal length.
Pcm Interleave(int sampleRate, const std::vector<std::vector<std::int16_t>>& channels);
std::vector<std::int16_t> Channel(const Pcm& pcm, int channel);

struct Snr {
  double db = -100.0;
  int lag = 0;  // output sample index = input index + lag
};
// SNR of `test` against `ref` after finding the delay in 0..maxLag that
// matches them best (searched on the loudest part), over their overlap.
Snr MeasureSnr(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int maxLag);

// A sine fitted to a whole signal by least squares: `hz` the frequency
// that explains most of it (searched within `searchHz` of `nominalHz`),
// `snrDb` the signal against the residual of the ideal sine at exactly
// `nominalHz` (amplitude and phase fitted, so a delay costs nothing).
// `skip` samples at each end are left out (filter onsets).
struct SineFit {
  double hz = 0;
  double snrDb = -100;
  double amplitude = 0;
};
SineFit FitSine(const std::vector<std::int16_t>& samples, int sampleRate, double nominalHz, std::size_t skip,
                double searchHz = 2.0);

// A fresh folder under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a program found on PATH with these arguments, output discarded
// unless `output` is given (stdout and stderr). Returns its exit status,
// or -1 when it cannot be started.
int Run(const std::vector<std::string>& argv, std::string* output = nullptr);
bool HaveProgram(const std::string& name);

}  // namespace testkit
