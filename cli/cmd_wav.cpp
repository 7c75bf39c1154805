// taledeck wav: converts an audio file into a PCM WAV file through Wavshift.
#include <chrono>
#include <cstdio>
#include <thread>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/json_writer.h"
#include "cli/util.h"
#include "platform/byte_order.h"
#include "platform/wav.h"
#include "platform/files.h"
#include "platform/mediagraph/dshow.h"
#include "platform/mediagraph/registry.h"
#include "platform/modules.h"
#include "wavshift/wavshift.h"

namespace {

// The converter pulls in FFmpeg: it is loaded here, in the one command that
// uses it, so that every other command starts without it.
struct WavshiftModule {
  // Must stay the first member: members are initialised in order, and the three lookups below need
  // the loaded module. Keeping it here also ties the library's lifetime to that of the pointers.
  plat::Module module = plat::Module::LoadBesideLoaded("Wavshift.dll");
  decltype(&WavshiftInit) init = reinterpret_cast<decltype(&WavshiftInit)>(module.Symbol("WavshiftInit"));
  decltype(&WavshiftW) convert = reinterpret_cast<decltype(&WavshiftW)>(module.Symbol("WavshiftW"));
  decltype(&WavshiftExW) convertEx = reinterpret_cast<decltype(&WavshiftExW)>(module.Symbol("WavshiftExW"));
  // One missing entry point makes the whole library unusable, so callers need this single test
  // before they use a pointer.
  bool ok() const { return init && convert && convertEx; }
};

const WavshiftModule& Wavshift() { return cli::Immortal<WavshiftModule>(); }

// A registry entry alone is not enough: if the file it names is gone, the filter counts as missing
// and EnsureFilter installs it again.
bool FilterRegistered() {
  auto module = mg::RegisteredModule(mg::CLSID_WavDest);
  return module && plat::FileExists(*module);
}

// The registration runs in a process of its own; give it a moment.
bool EnsureFilter() {
  // An existing registration is kept as it is, so init runs only when the filter is missing.
  if (FilterRegistered()) return true;
  if (Wavshift().init() != 1) return false;
  // Looks up to 200 times with 50 ms between, about 10 seconds in all. It looks before it sleeps,
  // so a registration that is already done costs no wait.
  for (int i = 0; i < 200; ++i) {
    if (FilterRegistered()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int Run(const cli::Options&, const cli::Args& p) {
  // The three come together, as declared.
  const int given = p.Has("channels") ? 3 : 0;
  // The zeros only stand in for absent options and are not passed on, since `given` then selects
  // the plain conversion. Given values fit the 32-bit casts below, because Declare limits them to
  // at most 1000000.
  const long long channels = p.Int("channels").value_or(0), rate = p.Int("rate").value_or(0),
                  bits = p.Int("bits").value_or(0);
  const std::string& in = p.Positional()[0];
  const std::string& out = p.Positional()[1];
  if (!plat::FileExists(in)) return cli::Fail("cannot read " + in);
  // Has to come before EnsureFilter, which calls through the init pointer without testing it.
  if (!Wavshift().ok()) return cli::Fail("the WAV converter library (Wavshift) cannot be loaded");
  if (!EnsureFilter()) return cli::Fail("the WAV Dest filter could not be installed");

  // Named variables keep the converted paths alive while the library uses the pointers taken from
  // them.
  const auto win = cli::HostPath(in), wout = cli::HostPath(out);
  const std::int32_t hr = given == 3 ? Wavshift().convertEx(win.c_str(), wout.c_str(), static_cast<std::int32_t>(channels),
                                                   static_cast<std::int32_t>(rate), static_cast<std::int32_t>(bits))
                                     : Wavshift().convert(win.c_str(), wout.c_str());
  // Follows the HRESULT convention: negative values are failures, and zero or above is success.
  // The cast prints the usual eight digits, so -2147467259 appears as 0x80004005.
  if (hr < 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return cli::Fail("converting " + in + " failed (" + code + ")");
  }

  // The report comes from the file just written, not from the options, so it is also right when
  // none were given. It reads the plain 44-byte layout: the fmt body at byte 20 and the data size
  // at byte 40.
  std::uint8_t h[44] = {};
  plat::File f = plat::File::Open(out, plat::File::Mode::kRead);
  if (!f || f.Read(h, sizeof h) != sizeof h) return cli::Fail("cannot read back " + out);
  const auto format = plat::wav::PcmFormat::FromFmtBody(h + 20);
  const unsigned ch = format.channels, sr = format.sampleRate, bps = format.bitsPerSample, align = format.blockAlign;
  const std::uint32_t data = plat::LoadLe32(h + 40);
  // Bytes divided by block size give frames, and frames divided by the rate give seconds: 176400 /
  // 4 / 44100 is 1.0. A zero block size or rate yields 0 instead of a division by zero.
  const double seconds = (align && sr) ? static_cast<double>(data) / align / sr : 0.0;
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("file", out).Add("channels", ch).Add("sample_rate", sr).Add("bits", bps).Add("data_bytes", data);
    j.AddFixed("seconds", seconds, 3).Print();
  } else {
    cli::Printf("%s: PCM, %u channel%s, %u Hz, %u-bit, %.2f s\n", out.c_str(), ch, ch == 1 ? "" : "s", sr, bps,
                seconds);
  }
  return 0;
}

void Declare(CLI::App& app) {
  cli::Positional(app, "IN", "");
  cli::Positional(app, "OUT.wav", "");
  CLI::Option* channels = cli::Valued(app, "--channels", "N", "output channels (1-64)")
                              ->check(cli::IntRange(1, 64, "takes 1 to 64"));
  CLI::Option* rate = cli::Valued(app, "--rate", "R", "output samples per second")
                          ->check(cli::IntRange(1, 1000000, "takes 1 to 1000000"));
  CLI::Option* bits = cli::Valued(app, "--bits", "B", "output bits per sample (8, 16, 24 or 32)")
                          ->check(cli::IntOneOf({8, 16, 24, 32}, "takes 8, 16, 24 or 32"));
  // Each option requires the other two, so one or two alone are refused while parsing. Run relies
  // on this when it tests only --channels.
  channels->needs(rate)->needs(bits);
  rate->needs(channels)->needs(bits);
  bits->needs(channels)->needs(rate);
  cli::JsonFlag(app);
}

cli::Registrar wav{{"wav", "Convert an audio file (any WAVE format) into a PCM WAV file",
                    "Decodes IN (PCM, IEEE float, A-law, u-law, IMA or Microsoft ADPCM, GSM 6.10, MPEG\n"
                    "Layer 2 or 3 in a WAV file) and writes OUT.wav as PCM; an existing OUT.wav is\n"
                    "replaced. Without options PCM stays as it is and other formats become 16-bit PCM\n"
                    "at their own rate and channel count; --channels, --rate and --bits come together.\n"
                    "\n"
                    "The first run installs the WAV Dest filter (see TD_MEDIAGRAPH_REGISTRY).",
                    Declare, Run}};

}  // namespace
