/*
 * Makes repeatable test signals, moves them through WAV files and measures how much of them
 * survives processing. WriteWav lays out the file bytes itself, while ReadWav goes through the
 * encoders' own WavSource, so a round trip also exercises that reader. Quality is judged in two
 * ways: MeasureSnr compares against a reference after searching for the delay, and FitSine needs
 * only the expected frequency, calling Project once for each candidate. The functions share no
 * mutable state; folders and external programs are left to the platform's test support.
 */
#include "testkit/test_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

#include "platform/byte_order.h"
#include "platform/testing/test_support.h"
#include "platform/wav.h"

#include "common/wav_source.h"

extern char** environ;

namespace testkit {
bool WriteWav(const std::string& path, const Pcm& pcm) {
  const std::size_t data = pcm.samples.size() * 2;
  const auto header = plat::wav::CanonicalHeader(
      plat::wav::PcmFormat::Pcm16(static_cast<std::uint16_t>(pcm.channels), static_cast<std::uint32_t>(pcm.sampleRate)),
      data);
  if (!header) return false;
  std::vector<std::uint8_t> bytes(header->begin(), header->end());
  bytes.resize(header->size() + data);
  // Bytes are placed explicitly in little-endian order, whatever the host uses: sample -2 becomes
  // 0xFFFE and is stored as FE FF.
  for (std::size_t i = 0; i < pcm.samples.size(); ++i)
    plat::StoreLe16(&bytes[header->size() + 2 * i], static_cast<std::uint16_t>(pcm.samples[i]));
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

std::optional<Pcm> ReadWav(const std::string& path) {
  enc::WavSource src;
  if (src.Open(path) != enc::WavStatus::kOk) return std::nullopt;
  Pcm pcm;
  pcm.channels = src.format().channels;
  pcm.sampleRate = src.format().sampleRate;
  pcm.samples.resize(static_cast<std::size_t>(src.format().frames * pcm.channels));
  // Read counts frames, not samples, and a short count is treated as failure, so a caller never
  // gets a partly filled Pcm.
  if (src.Read(pcm.samples.data(), src.format().frames) != src.format().frames) return std::nullopt;
  return pcm;
}

std::vector<std::int16_t> SpeechLike(int sampleRate, double seconds, double pitchHz) {
  const std::size_t n = static_cast<std::size_t>(seconds * sampleRate);
  std::vector<std::int16_t> out(n);
  // The fixed seed makes repeated calls with the same arguments give the same samples, so test
  // thresholds stay stable.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  const double pi = std::numbers::pi;
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const double f0 = pitchHz * (1.0 + 0.12 * std::sin(2 * pi * 0.7 * t));
    // The pitch moves, so phase is accumulated step by step; computing it as f0 times t would make
    // it jump as f0 changes.
    phase += 2 * pi * f0 / sampleRate;
    const double f1 = 500 + 250 * std::sin(2 * pi * 1.3 * t);
    const double f2 = 1500 + 600 * std::sin(2 * pi * 0.9 * t + 1.0);
    double v = 0.0;
    // Harmonics stop at 0.45 of the sample rate, short of the 0.5 where they would alias, or at
    // the 40th. With f0 at 130 Hz, 8000 Hz audio gets 27 of them and 16000 Hz audio reaches the
    // cap of 40.
    for (int h = 1; h * f0 < sampleRate * 0.45 && h <= 40; ++h) {
      const double f = h * f0;
      // Two resonances on a falling slope.
      const double g = 1.0 / (1.0 + std::pow((f - f1) / 150.0, 2)) + 0.5 / (1.0 + std::pow((f - f2) / 250.0, 2)) +
                       0.05 / h;
      v += g * std::sin(h * phase);
    }
    // Syllables about 4 per second, with a pause every fourth.
    const double syl = std::fmod(t * 4.0, 4.0);
    // The squared sine starts and ends each quarter-second syllable at zero, which avoids clicks.
    // At t = 0.125 s syl is 0.5 and env is 1; at t = 0.8 s syl is 3.2 and env is 0.
    double env = syl < 3.0 ? std::pow(std::sin(pi * std::fmod(syl, 1.0)), 2) : 0.0;
    // The noise is added outside the envelope, so pauses hold a faint floor (deviation about 80
    // after scaling) instead of digital silence.
    v = v * env * 0.6 + 0.01 * noise(rng);
    out[i] = static_cast<std::int16_t>(std::clamp(v * 8000.0, -32768.0, 32767.0));
  }
  return out;
}

Pcm Interleave(int sampleRate, const std::vector<std::vector<std::int16_t>>& channels) {
  Pcm pcm;
  pcm.channels = static_cast<int>(channels.size());
  pcm.sampleRate = sampleRate;
  // The first channel sets the length: there must be at least one channel, and the others must be
  // no shorter.
  const std::size_t n = channels.front().size();
  pcm.samples.resize(n * channels.size());
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < channels.size(); ++c) pcm.samples[i * channels.size() + c] = channels[c][i];
  return pcm;
}

// Undoes Interleave for one channel, which must lie in 0 to channels - 1. In stereo, frame 3 of
// channel 1 is sample 7.
std::vector<std::int16_t> Channel(const Pcm& pcm, int channel) {
  std::vector<std::int16_t> out(pcm.frames());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pcm.samples[i * pcm.channels + channel];
  return out;
}

namespace {

// Least squares of x against cos, sin and a constant at `omega` (radians
// a sample): the energy explained and the residual's.
struct Projection {
  double explained = 0, residual = 0, amplitude = 0;
};

Projection Project(const std::vector<double>& x, double omega) {
  // Normal equations of the three columns, accumulated in one pass.
  double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0, n1 = 0, xc = 0, xs = 0, x1 = 0, xx = 0;
  const double stepC = std::cos(omega), stepS = std::sin(omega);
  double c = 1, s = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    // A rotation a sample, set exactly again now and then against drift.
    if (n % 4096 == 0) c = std::cos(omega * static_cast<double>(n)), s = std::sin(omega * static_cast<double>(n));
    cc += c * c, ss += s * s, cs += c * s, c1 += c, s1 += s, n1 += 1;
    xc += x[n] * c, xs += x[n] * s, x1 += x[n], xx += x[n] * x[n];
    // Kept aside because the update of s below still needs the old c.
    const double next = c * stepC - s * stepS;
    s = s * stepC + c * stepS;
    c = next;
  }
  // Solve [cc cs c1; cs ss s1; c1 s1 n1] [a b d] = [xc xs x1] by Cramer's rule.
  const double det = cc * (ss * n1 - s1 * s1) - cs * (cs * n1 - s1 * c1) + c1 * (cs * s1 - ss * c1);
  Projection p;
  // The columns are not independent here, as at omega 0 where the cosine equals the constant; the
  // all-zero result reports no energy.
  if (std::fabs(det) < 1e-12) return p;
  const double a = (xc * (ss * n1 - s1 * s1) - cs * (xs * n1 - s1 * x1) + c1 * (xs * s1 - ss * x1)) / det;
  const double b = (cc * (xs * n1 - x1 * s1) - xc * (cs * n1 - s1 * c1) + c1 * (cs * x1 - xs * c1)) / det;
  const double d = (cc * (ss * x1 - s1 * xs) - cs * (cs * x1 - s1 * xc) + xc * (cs * s1 - ss * c1)) / det;
  p.explained = a * xc + b * xs + d * x1;
  p.residual = std::max(0.0, xx - p.explained);
  // Combining both parts makes the amplitude independent of phase: a = 3 and b = 4 give 5.
  p.amplitude = std::hypot(a, b);
  // The constant is not signal.
  p.explained -= d * x1;
  return p;
}

}  // namespace

SineFit FitSine(const std::vector<std::int16_t>& samples, int sampleRate, double nominalHz, std::size_t skip,
                double searchHz) {
  SineFit fit;
  // More than 16 samples must remain after trimming both ends; with skip 1000 that takes at least
  // 2017. Otherwise the default fit of -100 dB is returned.
  if (sampleRate <= 0 || samples.size() <= 2 * skip + 16) return fit;
  const std::vector<double> x(samples.begin() + static_cast<long>(skip), samples.end() - static_cast<long>(skip));
  const double toOmega = 2 * std::numbers::pi / sampleRate;
  // A grid finer than the main lobe, then golden-section search around the best point.
  const double lobe = static_cast<double>(sampleRate) / static_cast<double>(x.size());
  // Two seconds of audio have a lobe of 0.5 Hz, so with searchHz 2 the step is 0.125 Hz. searchHz
  // must be above zero, since a zero step would never finish the loop.
  const double step = std::min(lobe / 4, searchHz / 4);
  double best = nominalHz, bestEnergy = -1;
  for (double f = nominalHz - searchHz; f <= nominalHz + searchHz; f += step)
    if (const double e = Project(x, f * toOmega).explained; e > bestEnergy) bestEnergy = e, best = f;
  double lo = best - step, hi = best + step;
  // With this ratio, one probe of the old bracket lands on a probe of the new one, so each round
  // needs one new Project call. From 0..1 the probes are 0.382 and 0.618; moving lo to 0.382
  // reuses 0.618 and adds 0.764.
  const double g = (std::sqrt(5.0) - 1) / 2;
  double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
  double e1 = Project(x, m1 * toOmega).explained, e2 = Project(x, m2 * toOmega).explained;
  while (hi - lo > 1e-5) {
    if (e1 < e2) {
      lo = m1, m1 = m2, e1 = e2, m2 = lo + g * (hi - lo), e2 = Project(x, m2 * toOmega).explained;
    } else {
      hi = m2, m2 = m1, e2 = e1, m1 = hi - g * (hi - lo), e1 = Project(x, m1 * toOmega).explained;
    }
  }
  fit.hz = (lo + hi) / 2;
  // Measured at the nominal frequency, not at fit.hz, so a frequency error lowers snrDb as well as
  // showing in hz.
  const Projection ideal = Project(x, nominalHz * toOmega);
  fit.amplitude = ideal.amplitude;
  fit.snrDb = ideal.residual > 0 ? 10 * std::log10(ideal.explained / ideal.residual) : 200.0;
  return fit;
}

Snr MeasureSnr(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& test, int maxLag) {
  Snr best;
  if (ref.empty() || test.empty()) return best;
  // Search the delay on a window around the loudest stretch of the input.
  const std::size_t window = std::min<std::size_t>(ref.size(), 8192);
  std::size_t start = 0;
  double loudest = -1.0;
  for (std::size_t s = 0; s + window <= ref.size(); s += window / 2) {
    double e = 0.0;
    for (std::size_t i = s; i < s + window; ++i) e += static_cast<double>(ref[i]) * ref[i];
    if (e > loudest) loudest = e, start = s;
  }
  double bestCorr = -1e300;
  // Only delays are tried, never a test signal that runs ahead of ref. On equal correlation the
  // smaller lag stays.
  for (int lag = 0; lag <= maxLag; ++lag) {
    double c = 0.0;
    for (std::size_t i = start; i < start + window; ++i) {
      const std::size_t j = i + static_cast<std::size_t>(lag);
      if (j >= test.size()) break;
      c += static_cast<double>(ref[i]) * test[j];
    }
    if (c > bestCorr) bestCorr = c, best.lag = lag;
  }
  double sig = 0.0, err = 0.0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    const std::size_t j = i + static_cast<std::size_t>(best.lag);
    if (j >= test.size()) break;
    // No gain is matched, so a level change counts as error: test at half of ref's amplitude gives
    // about 6 dB.
    const double d = static_cast<double>(test[j]) - ref[i];
    sig += static_cast<double>(ref[i]) * ref[i];
    err += d * d;
  }
  // 200 stands for an exact match, where the ratio would divide by zero.
  best.db = err > 0 ? 10.0 * std::log10(sig / err) : 200.0;
  return best;
}

TempDir::TempDir() : path_(plat::testing::MakeTempFolder("td_test_")) {}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

int Run(const std::vector<std::string>& argv, std::string* output) { return plat::testing::RunProgram(argv, output); }

bool HaveProgram(const std::string& name) { return plat::testing::HaveProgram(name); }

}  // namespace testkit
