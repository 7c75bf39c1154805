// taledeck put: the main job. A WAV file is brought to what the chosen
// encoder takes, converted, and written into a story slot of the player.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command.h"
#include "cli/util.h"
#include "platform/files.h"
#include "platform/system.h"

#if TD_HAVE_TALEDECK
#include "cli/story_texts.h"
#include "taledeck/taledeck.h"
#endif
#if TD_HAVE_TONESHAPER
#include "toneshaper/toneshaper/toneshaper.h"
#endif
#if TD_HAVE_HVXQUARNDEC
#include "hvxquarndec/hvxquarndec.h"
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "put";

#if TD_HAVE_TALEDECK

struct Codec {
  const char* name;
  int type;         // convert_wav's codec type
  int defaultRate;  // kbit/s
  const char* label;
};
constexpr Codec kCodecs[] = {{"orla", 0, 24, "ORLA"}, {"quarn", 1, 64, "Quarn"}, {"brisk", 2, 0, "Brisk"}};

// What the command needs to know of the input before choosing a path.
struct WavInfo {
  int format = 0;
  int channels = 0;
  int sampleRate = 0;
  int bits = 0;
};

std::uint32_t Le(const unsigned char* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Reads the fmt chunk of a RIFF/WAVE file; nullopt when there is none.
std::optional<WavInfo> ProbeWav(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  unsigned char head[12];
  if (!f.read(reinterpret_cast<char*>(head), 12) || std::string(head, head + 4) != "RIFF" ||
      std::string(head + 8, head + 12) != "WAVE")
    return std::nullopt;
  for (int guard = 0; guard < 64; ++guard) {
    unsigned char chunk[8];
    if (!f.read(reinterpret_cast<char*>(chunk), 8)) return std::nullopt;
    const std::uint32_t size = Le(chunk + 4, 4);
    if (std::string(chunk, chunk + 4) == "fmt ") {
      unsigned char fmt[40] = {};
      if (size < 16 || !f.read(reinterpret_cast<char*>(fmt), size < 40 ? size : 40)) return std::nullopt;
      WavInfo info;
      info.format = static_cast<int>(Le(fmt, 2));
      // Extensible format: the sub-format's first two bytes carry the tag.
      if (info.format == 0xFFFE && size >= 26) info.format = static_cast<int>(Le(fmt + 24, 2));
      info.channels = static_cast<int>(Le(fmt + 2, 2));
      info.sampleRate = static_cast<int>(Le(fmt + 4, 4));
      info.bits = static_cast<int>(Le(fmt + 14, 2));
      return info;
    }
    f.seekg(static_cast<std::streamoff>(size + (size & 1)), std::ios::cur);
  }
  return std::nullopt;
}

// A fresh work folder in the temporary folder, removed with its contents.
class WorkFolder {
 public:
  WorkFolder() {
    std::random_device rd;
    const fs::path base = plat::TempFolder();
    for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
      fs::path p = base / ("taledeck-put-" + std::to_string(::getpid()) + "-" + std::to_string(rd() % 1000000));
      std::error_code ec;
      if (fs::create_directory(p, ec)) path_ = p;
    }
  }
  ~WorkFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs in another current directory and comes back on scope exit: the
// story library stages its copy in the current directory.
class ScopedChdir {
 public:
  explicit ScopedChdir(const fs::path& to) {
    std::error_code ec;
    // A current directory that is gone is not gone back to.
    old_ = fs::current_path(ec);
    if (ec) old_.clear();
    fs::current_path(to, ec);
    ok_ = !ec;
  }
  ~ScopedChdir() {
    std::error_code ec;
    if (ok_ && !old_.empty()) fs::current_path(old_, ec);
  }
  bool ok() const { return ok_; }

 private:
  fs::path old_;
  bool ok_ = false;
};


// The texts that a failed call left behind, as one line.
std::string ConvertFailureText() {
  const cli::StatusTexts t = cli::ConversionStatusTexts();
  std::string text = "conversion failed at step \"" + t.step + "\"";
  if (!t.message.empty()) text += ": " + t.message;
  return text;
}

std::string ReplaceFailureText() {
  const cli::StatusTexts t = cli::StoryStatusTexts();
  std::string text = "writing the story failed";
  // A table that would not open leaves the conversion's step in place.
  if (!t.step.empty() && t.step != "Init conversion") text += " at step \"" + t.step + "\"";
  if (!t.message.empty()) text += ": " + t.message;
  return text;
}

#if TD_HAVE_TONESHAPER
std::string ToneshaperError(int result) {
  switch (result) {
    case TONESHAPER_UNSUPPORTED_RATE: return "its sample rate cannot be converted to 16 kHz";
    case TONESHAPER_NOT_16_BIT: return "it is not 16-bit PCM";
    case TONESHAPER_INPUT_NOT_OPENED: return "it cannot be opened";
    case TONESHAPER_NOT_WAVE: return "it is not a WAV file";
    case TONESHAPER_SETTINGS_NOT_OPENED: return "the equaliser settings cannot be opened";
    case TONESHAPER_OUTPUT_FAILED: return "the converted file cannot be written";
    case TONESHAPER_BAD_HEADER: return "its WAV header is damaged";
    default: return "conversion to 16 kHz mono failed (" + std::to_string(result) + ")";
  }
}
#endif

// The title the player will show: the file name without its extension.
bool ValidTitle(const std::string& title) {
  return !title.empty() && title != "." && title != ".." && title.find('/') == std::string::npos &&
         title.find('\\') == std::string::npos;
}

int RunPut(std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {"codec", "rate", "title", "eq"});
  if (!p.ok()) return cli::UsageError(kName, p.error());
  if (p.Positional().size() != 2) return cli::UsageError(kName, "expected SLOT and AUDIO");
  const auto slot = cli::ParseInt(p.Positional()[0]);
  if (!slot || *slot < 1 || *slot > 64) return cli::UsageError(kName, "SLOT must be a number from 1 to 64");
  const Codec* codec = nullptr;
  const std::string codecName = p.Value("codec").value_or("orla");
  for (const Codec& c : kCodecs)
    if (codecName == c.name) codec = &c;
  if (!codec) return cli::UsageError(kName, "--codec must be orla, quarn or brisk");
  int rate = codec->defaultRate;
  if (auto r = p.Value("rate")) {
    const auto v = cli::ParseInt(*r);
    if (!v || *v < 1 || *v > 1000) return cli::UsageError(kName, "--rate must be a bit rate in kbit/s (1 to 1000)");
    rate = static_cast<int>(*v);
    // Other values would silently give the lowest ORLA rate.
    if (codec->type == 0 && rate != 16 && rate != 20 && rate != 24 && rate != 28 && rate != 32)
      return cli::UsageError(kName, "ORLA takes --rate 16, 20, 24, 28 or 32");
  }
  if (p.Has("eq") && codec->type != 0) return cli::UsageError(kName, "--eq applies to --codec orla only");

  std::error_code ec;
  const fs::path audio = fs::absolute(fs::path(p.Positional()[1]), ec);
  if (ec || !fs::is_regular_file(audio, ec)) return cli::Fail("cannot read " + p.Positional()[1]);
  std::optional<fs::path> eq;
  if (auto e = p.Value("eq")) {
    eq = fs::absolute(fs::path(*e), ec);
    if (ec || !fs::is_regular_file(*eq, ec)) return cli::Fail("cannot read equaliser settings " + *e);
  }
  const std::string title = p.Value("title").value_or(audio.stem().string());
  if (!ValidTitle(title)) return cli::UsageError(kName, "the title must be a non-empty file name");

  const auto info = ProbeWav(audio);
  if (!info) return cli::Fail(p.Positional()[1] + " is not a WAV file");
  if (info->format != 1 || info->bits != 16)
    return cli::Fail(p.Positional()[1] + " is not 16-bit PCM (convert it to a 16-bit PCM WAV file first)");
  if (codec->type != 0 && info->channels != 1 && info->channels != 2)
    return cli::Fail(p.Positional()[1] + " must be mono or stereo for " + codec->label);

  // The image path must survive the change into the work folder.
  if (const auto image = plat::GetEnv("FWPORT_IMAGE"); image && !image->empty()) {
    const fs::path full = fs::absolute(fs::path(*image), ec);
    if (!ec) plat::SetEnv("FWPORT_IMAGE", full.string().c_str());
  }
  if (check_device() != TALEDECK_OK) return cli::Fail(cli::OpenFailureText(TALEDECK_NO_DEVICE));
  {
    std::uint32_t total = 0, used = 0;
    FileInfo* first = nullptr;
    if (const int r = open_fat(&total, &used, &first); r != TALEDECK_OK) return cli::Fail(cli::OpenFailureText(r));
  }

  WorkFolder work;
  if (work.path().empty()) return cli::Fail("cannot create a work folder in the temporary folder");
  ScopedChdir inWork(work.path());
  if (!inWork.ok()) return cli::Fail("cannot enter the work folder " + work.path().string());

  cli::ProgressBar bar("put");
  bar.Update(0.0);
  // Work under plain ASCII names: the encoders take paths in the locale's
  // narrow encoding, which may not hold every character of the input's.
  fs::copy_file(audio, "input.wav", ec);
  if (ec) return cli::Fail("cannot copy " + p.Positional()[1] + " to the work folder: " + ec.message());
  std::string encoderInput = "input.wav";
  if (codec->type == 0) {
#if TD_HAVE_TONESHAPER
    int result;
    {
      // Keeps the library's own block counter off the terminal.
      cli::ParkedStream quietOut(1), quietErr(2);
      result = AudioConvert("input.wav", "prepared.wav", eq ? eq->string().c_str() : nullptr);
    }
    if (result != TONESHAPER_DONE || !fs::exists("prepared.wav", ec))
      return cli::Fail("cannot bring " + p.Positional()[1] + " to 16 kHz mono: " + ToneshaperError(result));
    encoderInput = "prepared.wav";
#else
    return cli::Fail("this build has no Toneshaper library, which ORLA needs");
#endif
  }
  bar.Update(0.2);

  fs::create_directory("out", ec);
  std::vector<TDWCHAR> message(TALEDECK_STATUS_CHARS + 1), step(TALEDECK_STATUS_CHARS + 1);
  if (!convert_wav(cli::HostPath(encoderInput).c_str(), cli::HostPath("out/encoded").c_str(), codec->type, rate, message.data(), step.data()) ||
      !fs::exists("out/encoded", ec))
    return cli::Fail(ConvertFailureText());
  const auto bytes = fs::file_size("out/encoded", ec);
  std::string how = codec->label;
  if (codec->type == 0) how += " " + std::to_string(rate) + " kbit/s";
#if TD_HAVE_HVXQUARNDEC
  // The encoder moves the rate to one the stream allows: show what it chose.
  if (codec->type == 1) {
    if (Quarn_OpenAudioFile("out/encoded") == 1) {
      std::int32_t sampleRate = 0, kbps = 0, channels = 0;
      Quarn_GetMRCFormat(&sampleRate, &kbps, &channels);
      rate = kbps;
      how += " " + std::to_string(kbps) + " kbit/s, " + std::to_string(sampleRate) + " Hz, " +
             (channels == 1 ? "mono" : "stereo");
    }
    Quarn_CloseAudioFile();
  }
#else
  if (codec->type == 1) how += " about " + std::to_string(rate) + " kbit/s";
#endif
  bar.Update(0.6);

  // The story takes its title from the file name.
  const fs::path named = fs::path("out") / (title + ".mrc");
  fs::rename("out/encoded", named, ec);
  if (ec) return cli::Fail("cannot name the converted file " + named.string() + ": " + ec.message());
  const auto storyPath = cli::HostPath(named.string());
  if (!replace_story(static_cast<std::uint32_t>(*slot), storyPath.c_str(), message.data(), step.data()))
    return cli::Fail(ReplaceFailureText());
  bar.Update(0.9);

  // Read the table back: the new story stands at the slot's position, or
  // last when the table was shorter (then it has no slot number).
  std::uint32_t total = 0, used = 0;
  FileInfo* first = nullptr;
  std::string shown = title;
  const long wanted = static_cast<long>(*slot) + 29;
  long position = wanted;
  if (open_fat(&total, &used, &first) == TALEDECK_OK) {
    const FileInfo* found = nullptr;
    long at = 0;
    for (const FileInfo* f = first; f; f = f->next, ++at) {
      found = f;
      position = at;
      if (at == wanted) break;
    }
    if (found) shown = cli::StoryName(*found);
  }
  bar.Update(1.0);
  bar.Finish();

  const bool inSlot = position == wanted;
  if (p.Has("json")) {
    std::printf("{\"slot\": %s, \"position\": %ld, \"title\": %s, \"codec\": %s, \"rate\": %d, \"bytes\": %llu, "
                "\"free\": %u}\n",
                inSlot ? std::to_string(*slot).c_str() : "null", position, cli::JsonString(shown).c_str(),
                cli::JsonString(codec->name).c_str(), codec->type == 2 ? 0 : rate,
                static_cast<unsigned long long>(bytes), total - used);
  } else {
    if (inSlot)
      std::printf("story %lld: \"%s\" (%llu bytes, %s); %u KiB free\n", *slot, shown.c_str(),
                  static_cast<unsigned long long>(bytes), how.c_str(), (total - used) / 1024);
    else
      std::printf("\"%s\" (%llu bytes, %s) added at table position %ld, which has no slot number: slot %lld "
                  "needs %ld entries before it; %u KiB free\n",
                  shown.c_str(), static_cast<unsigned long long>(bytes), how.c_str(), position, *slot, wanted,
                  (total - used) / 1024);
  }
  return 0;
}

int Run(const cli::Options&, std::vector<std::string> args) {
  try {
    return RunPut(std::move(args));
  } catch (const std::exception& e) {
    return cli::Fail(std::string("put failed: ") + e.what());
  }
}

#else

int Run(const cli::Options&, std::vector<std::string>) {
  return cli::Fail("this build has no TaleDeck library");
}

#endif

cli::Registrar put{{kName, "SLOT AUDIO [--codec orla|quarn|brisk] [--rate N] [--title NAME] [--eq INI] [--json]",
                    "Convert a WAV file and put it into a story slot of the player",
                    "SLOT is the story number, 1 to 64. AUDIO is a 16-bit PCM WAV file.\n"
                    "\n"
                    "Options:\n"
                    "  --codec orla|quarn|brisk  encoder (default orla)\n"
                    "                            orla: brought to 16 kHz mono first; --rate 16, 20, 24, 28\n"
                    "                                  or 32 kbit/s (default 24)\n"
                    "                            quarn: mono or stereo at its own rate; --rate in kbit/s,\n"
                    "                                  moved to the nearest rate the stream allows (default 64)\n"
                    "                            brisk: IMA ADPCM, mono; --rate is not used\n"
                    "  --rate N                  bit rate in kbit/s\n"
                    "  --title NAME              story title (default: AUDIO's file name without extension;\n"
                    "                            at most 14 characters are kept)\n"
                    "  --eq INI                  equaliser settings for the 16 kHz conversion (orla)\n"
                    "  --json                    print the result as JSON\n"
                    "\n"
                    "The player is the image given by --image (or $TALEDECK_IMAGE).",
                    Run}};

}  // namespace
