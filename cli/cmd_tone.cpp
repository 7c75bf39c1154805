// taledeck tone: WAV to 16 kHz mono with the output gain and the equaliser.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/audio_input.h"
#include "cli/args.h"
#include "cli/command.h"
#include "cli/eq_settings.h"
#include "cli/file_kind.h"
#include "cli/json_writer.h"
#include "cli/util.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "toneshaper/toneshaper.h"

namespace {

// What the output should grow to, from the input's canonical header fields;
// 0 when that cannot be told.
double ExpectedOutputBytes(const std::string& input) {
  // Reads fixed offsets: with a fmt chunk at byte 12, channels stand at 22 and the rate at 24. A
  // file shorter than 36 bytes gives 0.
  plat::File f = plat::File::Open(input, plat::File::Mode::kRead);
  std::vector<std::uint8_t> head(36);
  if (!f || f.Read(head.data(), head.size()) != head.size()) return 0;
  std::uint32_t channels = plat::LoadLe16(&head[22]), rate = plat::LoadLe32(&head[24]);
  // Both values are divisors below. The 0 returned here also keeps ToneProgress from starting a
  // bar.
  if (channels == 0 || rate == 0) return 0;
  // Takes a 44-byte header and 2 bytes per sample. One second of 44100 Hz stereo is 176400 data
  // bytes, so 44100 frames, which become 16000 output samples or 32000 bytes.
  double frames = static_cast<double>(f.Size() - 44) / (2.0 * channels);
  return frames * 16000.0 / rate * 2.0;
}

// The library reports its own per-block counter on standard error; while it
// runs, that stream is parked and a bar that follows the output file's growth
// is drawn on the terminal instead.
class ToneProgress {
 public:
  // The thread is started in the body, after every member is initialised, because Poll uses the
  // parked stream and done_ at once. Without a terminal or an estimate no thread starts, and the
  // object only keeps the stream parked.
  ToneProgress(std::string output, double expectedBytes) : output_(std::move(output)), expected_(expectedBytes) {
    if (parked_.saved() >= 0 && ::isatty(parked_.saved()) && expected_ > 0) poller_ = std::thread([this] { Poll(); });
  }

  // Joins before any member goes: Poll still writes through parked_ on its way out, and destroying
  // a joinable std::thread ends the program. The wait can last the rest of one 100 ms sleep.
  ~ToneProgress() {
    done_ = true;
    if (poller_.joinable()) poller_.join();
  }

  ToneProgress(const ToneProgress&) = delete;
  ToneProgress& operator=(const ToneProgress&) = delete;

 private:
  void Poll() {
    int shown = -1;
    // Holds the highest share seen so far, so the bar does not move backwards.
    double best = 0;
    while (!done_) {
      if (auto size = plat::FileSize(output_)) best = std::max(best, static_cast<double>(*size - 44) / expected_);
      // Growth alone gets no further than 99; 100 is left to the call after the loop. Since
      // `shown` starts at -1, the first pass draws even 0 percent.
      int percent = static_cast<int>(std::min(best, 0.99) * 100);
      if (percent != shown) {
        Draw(percent);
        shown = percent;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Draw(100);
    Write("\n");
  }

  // The carriage return redraws the line in place. Nothing of the old text is left over, because
  // the percentage only rises and the line never gets shorter. The division rounds down: 50 gives
  // 15 marks, 7 gives 2.
  void Draw(int percent) {
    constexpr int kWidth = 30;
    int filled = percent * kWidth / 100;
    std::string line = "\rtone [" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), '-') + "] ";
    line += std::to_string(percent) + "%";
    Write(line);
  }

  void Write(const std::string& s) {
    // Writes to the saved descriptor, since descriptor 2 itself is parked. A failed write sets
    // done_, which ends the polling loop; the flag is atomic because the destructor sets it from
    // the other thread.
    if (::write(parked_.saved(), s.data(), s.size()) < 0) done_ = true;
  }

  std::string output_;
  double expected_;
  cli::ParkedStream parked_{2};
  std::atomic<bool> done_{false};
  std::thread poller_;
};

// The paths are the ones the user typed, so a message names the original input even when the
// library was given a decoded temporary file.
std::string Describe(std::int32_t result, const std::string& in, const std::string& out, const std::string& settings) {
  switch (result) {
    case TONESHAPER_UNSUPPORTED_RATE: return in + ": sampling rate not supported";
    case TONESHAPER_NOT_16_BIT: return in + ": not 16-bit PCM";
    case TONESHAPER_INPUT_NOT_OPENED: return "cannot open " + in;
    case TONESHAPER_NOT_WAVE: return in + ": not a WAVE file";
    case TONESHAPER_SETTINGS_NOT_OPENED: return "cannot open settings file " + settings;
    case TONESHAPER_OUTPUT_FAILED: {
      // A non-empty reason replaces the general text, without its first two characters. It must
      // have at least two, since substr throws when the start lies past the end.
      const std::string reason = cli::WriteFailureReason(out);
      return reason.empty() ? "cannot write " + out : reason.substr(2);
    }
    case TONESHAPER_BAD_HEADER: return in + ": damaged WAV header";
    default: return "conversion failed (result " + std::to_string(result) + ")";
  }
}

// Rates that the library converts from at 16 kHz or above.
constexpr int kRates[] = {16000, 22050, 24000, 32000, 44100, 48000};

// Anything but a 16-bit PCM WAV file at a rate the library takes is first
// decoded to one; the temporary file goes with this object.
class ToneInput {
 public:
  // The path to hand to the library; empty with `error` set on failure.
  std::string Prepare(const std::string& in, const std::string& out, std::string* error) {
    std::string kindError;
    const cli::FileKindInfo kind = cli::RecogniseFile(in, &kindError);
    if (!kindError.empty()) {
      *error = kindError;
      return {};
    }
    if (kind.kind == cli::FileKind::kEmpty) {
      *error = in + " is empty";
      return {};
    }
    // With no decoder at hand the input goes to the library as it is, and Describe words any
    // refusal.
    if (!cli::AudioInputAvailable()) return in;  // the library says what it refuses
    const auto facts = cli::ProbeAudio(in, error);
    if (!facts) return {};
    int rate = facts->sampleRate;
    // Only rates above 16000 are moved: 96000 becomes 48000, while 11025 stays and is left for the
    // library to judge.
    if (rate > 16000) rate = cli::NearestRate(rate, kRates, static_cast<int>(std::size(kRates)));
    // Both conditions count: a compressed file at 44100 Hz keeps its rate but still has to be
    // decoded.
    if (kind.kind == cli::FileKind::kPcmWav && rate == facts->sampleRate) return in;
    if (rate != facts->sampleRate)
      cli::Note("the input's " + std::to_string(facts->sampleRate) + " Hz is brought to " + std::to_string(rate) +
                " Hz first");
    // Held in a member, not a local, because the returned path is used after Prepare ends. The
    // ToneInput must therefore outlive the conversion.
    temp_.emplace(plat::SiblingTempPath(out));
    if (!cli::DecodeAudio(in, temp_->path(), rate, 0, "reading " + in, error)) return {};
    return temp_->path();
  }

 private:
  std::optional<plat::TempFile> temp_;
};

int RunTone(const cli::Options&, const cli::Args& p) {
  const std::string& in = p.Positional()[0];
  const std::string& out = p.Positional()[1];
  std::optional<std::string> settings = p.Value("settings");
  // Checked before any decoding, so a bad settings file costs no work and leaves the output
  // untouched.
  if (settings)
    if (const std::string bad = cli::CheckEqualiserFile(*settings); !bad.empty()) return cli::Fail(bad);

  std::error_code ec;
  // Compares the files themselves, so two different spellings or a link to one file are caught
  // too. When the output does not exist yet, the call reports through `ec` and returns false, and
  // the command goes on.
  if (std::filesystem::equivalent(cli::FsPath(in), cli::FsPath(out), ec))
    return cli::Fail("input and output are the same file: " + in);

  ToneInput input;
  std::string error;
  const std::string source = input.Prepare(in, out, &error);
  if (source.empty()) return cli::Fail(error);
  // The converted paths stay in named variables because AudioConvert receives bare pointers into
  // them.
  const auto codecSource = cli::CodecPath(source), codecOut = cli::CodecPath(out);
  const auto codecSettings = settings ? cli::CodecPath(*settings) : std::optional<std::string>();
  if (!codecOut) return cli::FailCodecPath(out);
  if (!codecSource) return cli::FailCodecPath(in);
  // An empty codecSettings is an error only if --settings was given; otherwise it becomes the null
  // pointer that selects the built-in bands.
  if (settings && !codecSettings) return cli::FailCodecPath(*settings);
  std::int32_t result;
  {
    // The inner block ends the progress object, and with it the bar, before an error or the result
    // is printed. The estimate is taken from `source`, the file that is really converted.
    ToneProgress progress(out, ExpectedOutputBytes(source));
    result = AudioConvert(codecSource->c_str(), codecOut->c_str(), codecSettings ? codecSettings->c_str() : nullptr);
  }
  if (result != TONESHAPER_DONE) return cli::Fail(Describe(result, in, out, settings.value_or("")));

  std::uint64_t samples = 0;
  // Past the 44 header bytes each mono sample takes 2 bytes: 320044 bytes are 160000 samples, or
  // 10 seconds. The size test keeps the subtraction from going below zero; a shorter file counts
  // as 0 samples.
  if (auto size = plat::FileSize(out); size && *size >= 44) samples = static_cast<std::uint64_t>(*size - 44) / 2;
  double seconds = static_cast<double>(samples) / 16000.0;
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("output", out).Add("sample_rate", 16000).Add("channels", 1).Add("samples", samples).AddFixed("seconds", seconds, 3);
    j.Print();
  } else {
    cli::Printf("%s: 16000 Hz mono, %llu samples (%.2f s)\n", out.c_str(), static_cast<unsigned long long>(samples),
                seconds);
  }
  return 0;
}

cli::Registrar tone{{"tone", "Bring a WAV file to 16 kHz mono with output gain and ten-band equaliser",
                     "IN is any audio file FFmpeg reads; other rates than those below 16000 Hz and\n"
                     "16000, 22050, 24000, 32000, 44100 and 48000 Hz are moved to the nearest of them.\n"
                     "The output is raised by 1.1 and passed through ten peaking bands.\n"
                     "\n"
                     "A progress bar is drawn on standard error when it is a terminal.",
                     [](CLI::App& app) {
                       cli::Positional(app, "IN", "");
                       cli::Positional(app, "OUT.wav", "");
                       cli::Valued(app, "--settings", "FILE",
                                   "INI file with sections [Band1]..[Band10], keys freqC (Hz) and gain (dB), each "
                                   "required (freqC 20-7999, gain -24..24). Without it the built-in bands are used "
                                   "(160 Hz +3 dB, 320 Hz +2 dB, 500 Hz +1 dB, 1000 Hz +1 dB, the rest flat).");
                       cli::JsonFlag(app);
                     },
                     RunTone}};

}  // namespace
