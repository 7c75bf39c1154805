// Fuzz target: the input is a source file, converted with WavshiftExW. The
// last byte picks the asked-for format (some of them ones the wrapper
// refuses, so its own format is tried too). Every run must end with either
// a negative result and no destination, or a sound WAV file; nothing else
// may be left in the folder. The mutator keeps most sources at common rates
// and half of them at the rate asked for, so that few runs build a filter.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/mediagraph/dshow.h"
#include "platform/mediagraph/registry.h"
#include "platform/text.h"
#include "wavshift/wavshift.h"
#include "platform/system.h"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;
// Outputs beyond this fail at the write, which keeps runs short and tries
// the failure path of the sink.
constexpr rlim_t kMaxOutput = 1024 * 1024;

struct Asked {
  int channels, rate, bits;
};
constexpr Asked kFormats[] = {
    {1, 8000, 16}, {2, 22050, 16}, {1, 11025, 12}, {2, 44100, 8}, {1, 16000, 24},
    {2, 48000, 32}, {0, 8000, 16}, {1, 8000, 4},  {6, 96000, 16}, {-1, -1, -1},
};

struct Setup {
  std::string dir, in, out;
  std::u16string win, wout;
  bool quiet = true;

  Setup() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wavshift-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    in = dir + "/in.wav";
    out = dir + "/out.wav";
    win = plat::Utf8ToWide(in);
    wout = plat::Utf8ToWide(out);
    plat::SetEnv("TMPDIR", dir.c_str());
    plat::SetEnv("TD_MEDIAGRAPH_REGISTRY", (dir + "/classes").c_str());
    if (mg::FAILED(mg::RegisterClassModule(mg::CLSID_WavDest, std::string(TD_LIB_DIR) + "/wavdest.ax"))) std::abort();
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = kMaxOutput;
    ::setrlimit(RLIMIT_FSIZE, &r);
    quiet = std::getenv("WAVSHIFT_FUZZ_VERBOSE") == nullptr;
  }
  ~Setup() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The destination as the WAV Dest filter promises it: a 44-byte header
// whose sizes match the file, and PCM.
// Only the header is read: the rest counts by its size (a stream iterator
// over megabytes of output took most of each run).
bool SoundOutput(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
  if (ec) return false;
  std::uint8_t b[44];
  std::ifstream f(path, std::ios::binary);
  if (!f.read(reinterpret_cast<char*>(b), sizeof b)) return false;
  if (fileSize < 44 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVEfmt ", 8) != 0 ||
      std::memcmp(b + 36, "data", 4) != 0)
    return false;
  const std::uint32_t data = plat::LoadLe32(b + 40), padded = data + (data & 1);
  const std::uint16_t align = plat::LoadLe16(b + 32);
  return plat::LoadLe32(b + 16) == 16 && plat::LoadLe16(b + 20) == 1 && plat::LoadLe16(b + 22) != 0 && align != 0 &&
         plat::LoadLe32(b + 4) == 36 + padded && fileSize == 44u + padded && data % align == 0;
}

int Silence() {
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  if (saved < 0 || null < 0) std::abort();
  ::dup2(null, 2);
  ::close(null);
  return saved;
}

void Restore(int saved) {
  if (saved < 0) return;
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
}

// The rates asked for above. A mutated rate is mostly an odd one, whose
// resampling filter (thousands of phases of a long sinc) takes longer to
// build than the whole conversion; kept to these, most runs convert.
constexpr std::uint32_t kCommonRates[] = {8000, 11025, 16000, 22050, 44100, 48000, 96000};

bool CommonRate(std::uint32_t rate) {
  for (std::uint32_t r : kCommonRates)
    if (r == rate) return true;
  return false;
}

// The sample rate field of the first "fmt " chunk of a RIFF file, or null.
std::uint8_t* RateField(std::uint8_t* data, std::size_t size) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0) return nullptr;
  for (std::size_t at = 12; at + 8 <= size;) {
    const std::uint32_t length = plat::LoadLe32(data + at + 4);
    if (std::memcmp(data + at, "fmt ", 4) == 0) return length >= 8 && at + 16 <= size ? data + at + 12 : nullptr;
    at += 8 + std::size_t{length} + (length & 1);
  }
  return nullptr;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  std::minstd_rand rng(seed);
  // One mutation in sixteen keeps whatever rate it made.
  if (rng() % 16 == 0) return size;
  std::uint8_t* rate = RateField(data, size);
  if (!rate) return size;
  if (!CommonRate(plat::LoadLe32(rate))) plat::StoreLe32(rate, kCommonRates[rng() % std::size(kCommonRates)]);
  // Half the time the format asked for (the last byte) keeps the source's
  // rate: the channels and the bits change, and no filter is built.
  if (rng() % 2 == 0) {
    const auto source = static_cast<int>(plat::LoadLe32(rate));
    for (std::size_t i = 0; i < std::size(kFormats); ++i)
      if (kFormats[i].rate == source && kFormats[i].bits >= 8) {
        data[size - 1] = static_cast<std::uint8_t>(i + std::size(kFormats) * (rng() % 25));
        break;
      }
  }
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  if (size > kMaxInput) return 0;
  {
    std::ofstream f(setup.in, std::ios::binary | std::ios::trunc);
    if (size) f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!f) std::abort();
  }
  const Asked a = kFormats[size ? data[size - 1] % std::size(kFormats) : 0];
  // The trace lines and message boxes go to standard error; the fuzzer's
  // own reports must not.
  const int saved = setup.quiet ? Silence() : -1;
  const std::int32_t hr = WavshiftExW(setup.win.c_str(), setup.wout.c_str(), a.channels, a.rate, a.bits);
  Restore(saved);
  const bool exists = std::filesystem::exists(setup.out);
  if (hr < 0 && exists) std::abort();               // a failure left a destination
  if (hr >= 0 && !SoundOutput(setup.out)) std::abort();  // a success left a broken one
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(setup.dir)) files += e.is_regular_file() ? 1 : 0;
  if (files != 2u + (exists ? 1u : 0u)) std::abort();  // a temporary file was left behind
  std::filesystem::remove(setup.out);
  return 0;
}
