// taledeck put: the main job. An audio file is brought to what the chosen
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

#include "cli/audio_input.h"
#include "cli/command.h"
#include "cli/encode_progress.h"
#include "cli/eq_settings.h"
#include "cli/size_estimate.h"
#include "cli/title.h"
#include "cli/util.h"
#include "cli/work_folder.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/system.h"
#include "platform/wav.h"

#if TD_HAVE_TALEDECK
#include "cli/json_writer.h"
#include "cli/safety/player_lock.h"
#include "cli/story_place.h"
#include "cli/story_table_close.h"
#include "cli/story_slots.h"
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

// Reads the fmt chunk of a RIFF/WAVE file; nullopt when there is none.
std::optional<WavInfo> ProbeWav(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  auto readAt = [&f](std::int64_t offset, std::uint8_t* to, std::size_t bytes) {
    f.clear();
    f.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(f.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(bytes)));
  };
  std::uint8_t head[plat::wav::kRiffHeadSize];
  if (!readAt(0, head, sizeof head) || !plat::wav::IsRiffWave(head)) return std::nullopt;
  plat::wav::ChunkWalker walker(plat::wav::kRiffHeadSize, plat::wav::ChunkPadding::kEven);
  plat::wav::ChunkHead chunk;
  for (int guard = 0; guard < 64; ++guard) {
    const auto step = walker.Next([&](std::int64_t at, std::uint8_t* to) { return readAt(at, to, 8); }, chunk);
    if (step != plat::wav::ChunkWalker::Step::kChunk) return std::nullopt;
    if (!chunk.Is("fmt ")) continue;
    std::uint8_t fmt[40] = {};
    if (chunk.size < 16 || !readAt(chunk.body, fmt, chunk.size < 40 ? chunk.size : 40)) return std::nullopt;
    WavInfo info;
    info.format = plat::LoadLe16(fmt);
    // Extensible format: the sub-format's first two bytes carry the tag.
    if (info.format == 0xFFFE && chunk.size >= 26) info.format = plat::LoadLe16(fmt + 24);
    info.channels = plat::LoadLe16(fmt + 2);
    info.sampleRate = static_cast<int>(plat::LoadLe32(fmt + 4));
    info.bits = plat::LoadLe16(fmt + 14);
    return info;
  }
  return std::nullopt;
}

// The texts that a failed call left behind, as one line.
std::string ConvertFailureText() {
  const cli::StatusTexts t = cli::ConversionStatusTexts();
  std::string text = "conversion failed at step \"" + t.step + "\"";
  if (!t.message.empty()) text += ": " + t.message;
  return text + cli::StagingFailureReason();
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

// The tone library's output rate: ORLA input is staged there already, so
// that the library only copies it on its way to the gain and equaliser.
constexpr int kToneshaperRate = 16000;

// What the command was asked to do.
struct PutRequest {
  std::uint32_t position = 0;  // in the table
  const Codec* codec = nullptr;
  int rate = 0;
  int sampleRate = 0;  // Brisk: the story's rate; 0 keeps the input's
  bool json = false;
  std::string audioArg;  // as given, for messages
  fs::path audio;
  std::optional<fs::path> eq;
  std::string title;
  std::optional<cli::AudioFacts> facts;  // when the audio input is there
  cli::StoryShape plan;                  // what the encoder gets
};

// What the encoder made of the input.
struct Encoded {
  int rate = 0;
  std::string how;  // codec and rate, for the report
  std::uintmax_t bytes = 0;
};

// What writing the story changed, and the space after it.
struct Placement {
  cli::TableEdit edit;
  std::string shown;  // the name the table gave it
  std::uint32_t total = 0, used = 0;
};

// Reads the arguments into `req`; an exit status when they are not usable.
std::optional<int> ParseRequest(std::vector<std::string> args, PutRequest& req) {
  cli::ArgParser p(std::move(args), {"json"}, {"codec", "rate", "sample-rate", "title", "eq", "position"});
  if (!p.ok()) return cli::UsageError(kName, p.error());
  const cli::EntryArg entry = cli::ParseEntryArg(p, 1);
  if (!entry.error.empty()) return cli::UsageError(kName, entry.error);
  req.position = entry.position;
  const std::string codecName = p.Value("codec").value_or("orla");
  for (const Codec& c : kCodecs)
    if (codecName == c.name) req.codec = &c;
  if (!req.codec) return cli::UsageError(kName, "--codec must be orla, quarn or brisk");
  req.rate = req.codec->defaultRate;
  if (auto r = p.Value("rate")) {
    const auto v = cli::ParseInt(*r);
    if (!v || *v < 1 || *v > 1000) return cli::UsageError(kName, "--rate must be a bit rate in kbit/s (1 to 1000)");
    req.rate = static_cast<int>(*v);
    // Other values would silently give the lowest ORLA rate.
    const int rate = req.rate;
    if (req.codec->type == 0 && rate != 16 && rate != 20 && rate != 24 && rate != 28 && rate != 32)
      return cli::UsageError(kName, "ORLA takes --rate 16, 20, 24, 28 or 32");
  }
  if (p.Has("eq") && req.codec->type != 0) return cli::UsageError(kName, "--eq applies to --codec orla only");
  if (auto r = p.Value("sample-rate")) {
    if (req.codec->type != 2)
      return cli::UsageError(kName, "--sample-rate applies to --codec brisk only (ORLA is 16 kHz, Quarn takes its "
                                    "stream's rate)");
    const auto v = cli::ParseInt(*r);
    if (!v || *v < cli::kBriskMinRate || *v > cli::kBriskMaxRate)
      return cli::UsageError(kName, "--sample-rate must be " + std::to_string(cli::kBriskMinRate) + " to " +
                                        std::to_string(cli::kBriskMaxRate) + " Hz");
    req.sampleRate = static_cast<int>(*v);
  }
  if (p.Has("rate") && req.codec->type == 2) cli::Note("--rate is not used by brisk (IMA ADPCM has a fixed rate)");
  req.json = p.Has("json");
  req.audioArg = entry.rest[0];

  std::error_code ec;
  req.audio = fs::absolute(cli::FsPath(req.audioArg), ec);
  if (ec || !fs::is_regular_file(req.audio, ec)) return cli::Fail("cannot read " + req.audioArg);
  if (auto e = p.Value("eq")) {
    req.eq = fs::absolute(cli::FsPath(*e), ec);
    if (ec || !fs::is_regular_file(*req.eq, ec)) return cli::Fail("cannot read equaliser settings " + *e);
    if (const std::string bad = cli::CheckEqualiserFile(cli::PathText(*req.eq)); !bad.empty()) return cli::Fail(bad);
  }
  const std::string wanted = p.Value("title").value_or(cli::PathText(req.audio.stem()));
  const cli::Title title = cli::MakeTitle(wanted);
  if (!title.error.empty()) return cli::UsageError(kName, title.error);
  if (title.cut) cli::Note("the title is cut to \"" + title.utf8 + "\" (the player keeps 14 characters)");
  req.title = title.utf8;
  return std::nullopt;
}

// What the encoder is handed: the input at the rate and channels the
// path takes, staged no larger than that. ORLA goes through the tone
// library at 16 kHz mono; Quarn at its stream's rate, mono or stereo;
// Brisk mono at its rate.
cli::StoryShape PlanShape(const PutRequest& req, int rate, int channels, double seconds) {
  cli::StoryShape shape;
  shape.seconds = seconds;
  shape.kbps = req.rate;
  switch (req.codec->type) {
    case 0:
      shape.codec = cli::StoryCodec::kOrla;
      shape.sampleRate = kToneshaperRate;
      shape.channels = 1;
      break;
    case 1:
      shape.codec = cli::StoryCodec::kQuarn;
      shape.sampleRate = cli::QuarnStreamRate(rate);
      shape.channels = channels >= 2 ? 2 : 1;
      break;
    default:
      shape.codec = cli::StoryCodec::kBrisk;
      shape.sampleRate = req.sampleRate ? req.sampleRate : rate;
      shape.channels = 1;
      break;
  }
  return shape;
}

// The moves of the input's rate and the bit rate that the path makes, one
// line each.
void NoteMoves(const PutRequest& req, int inputRate) {
  if (req.codec->type != 1) return;
  if (const std::string n = cli::RateMoveNote("Quarn streams run at 16000 to 48000 Hz", inputRate, req.plan.sampleRate);
      !n.empty())
    cli::Note(n);
  if (const std::string n = cli::QuarnRateNote(req.rate, req.plan.sampleRate, req.plan.channels); !n.empty())
    cli::Note(n);
}

// The input must be audio that can be read; an exit status when it is not.
// Without the audio input module only 16-bit PCM WAV files are taken.
std::optional<int> CheckInputFormat(PutRequest& req) {
  if (cli::AudioInputAvailable()) {
    std::string error;
    req.facts = cli::ProbeAudio(cli::PathText(req.audio), &error);
    if (!req.facts) return cli::Fail(error);
    req.plan = PlanShape(req, req.facts->sampleRate, req.facts->channels, req.facts->seconds);
    NoteMoves(req, req.facts->sampleRate);
    return std::nullopt;
  }
  const auto info = ProbeWav(req.audio);
  if (!info) return cli::Fail(req.audioArg + " is not a WAV file");
  if (info->format != 1 || info->bits != 16)
    return cli::Fail(req.audioArg + " is not 16-bit PCM (convert it to a 16-bit PCM WAV file first)");
  if (req.codec->type != 0 && info->channels != 1 && info->channels != 2)
    return cli::Fail(req.audioArg + " must be mono or stereo for " + req.codec->label);
  if (req.sampleRate && req.sampleRate != info->sampleRate)
    return cli::Fail("--sample-rate needs the FFmpeg audio input, which this build lacks");
  // Near enough for the progress: the header's few bytes are not sound.
  std::error_code ec;
  const auto size = fs::file_size(req.audio, ec);
  const double bytesPerSecond = 2.0 * info->channels * info->sampleRate;
  const double seconds = !ec && bytesPerSecond > 0 ? static_cast<double>(size) / bytesPerSecond : -1;
  req.plan = PlanShape(req, info->sampleRate, info->channels, seconds);
  // The tone library takes the WAV file at its own rate here.
  if (req.codec->type == 0) req.plan.sampleRate = info->sampleRate;
  NoteMoves(req, info->sampleRate);
  return std::nullopt;
}

// Refuses at once a story that cannot fit: the free space plus what the
// slot's old story frees, against the size that the input's length gives.
std::optional<int> CheckSpace(const PutRequest& req, std::uint32_t total, std::uint32_t used, const FileInfo* first) {
  if (!req.facts || req.facts->seconds <= 0) return std::nullopt;
  const cli::StoryShape& shape = req.plan;
  const cli::StoryEstimate e = cli::EstimateStory(shape);
  std::uint64_t old = 0;
  std::uint32_t at = 0;
  for (const FileInfo* f = first; f; f = f->next, ++at)
    if (at == req.position) old = cli::ClusterBytes(f->size);
  const std::uint64_t free = total > used ? total - used : 0;
  const std::uint64_t need = cli::ClusterBytes(e.bytes);
  // The story library takes a story only when it needs strictly less.
  if (need >= free + old) {
    char line[320];
    std::snprintf(line, sizeof line,
                  "the story does not fit: %.0f s of %s needs about %s, the player has %s free%s", shape.seconds,
                  req.codec->label, cli::HumanBytes(need).c_str(), cli::HumanBytes(free).c_str(),
                  old ? (" and the story in " + cli::PlaceText(req.position) + " frees " + cli::HumanBytes(old)).c_str()
                      : "");
    std::string text = line;
    // Brisk's size follows its sample rate: name the highest that fits.
    if (req.codec->type == 2) {
      std::uint64_t smaller = 0;
      if (const int rate = cli::BriskRateThatFits(shape.seconds, shape.sampleRate, free + old, &smaller))
        text += "; at --sample-rate " + std::to_string(rate) + " it would fit (about " + cli::HumanBytes(smaller) + ")";
      else if (shape.sampleRate > cli::kBriskMinRate)
        text += "; it does not fit even at --sample-rate " + std::to_string(cli::kBriskMinRate);
    }
    return cli::Fail(text);
  }
  return std::nullopt;
}

// The player must be there and its table readable before any work.
std::optional<int> CheckPlayer(const PutRequest& req) {
  // The image path must survive the change into the work folder.
  if (const auto image = plat::GetEnv("FWPORT_IMAGE"); image && !image->empty()) {
    std::error_code ec;
    const fs::path full = fs::absolute(cli::FsPath(*image), ec);
    if (!ec) plat::SetEnv("FWPORT_IMAGE", cli::PathText(full).c_str());
  }
  if (const cli::ImageCheck image = cli::CheckImage(true); !image.ok()) return cli::Fail(image.error);
  if (check_device() != TALEDECK_OK) return cli::Fail(cli::OpenFailureText(TALEDECK_NO_DEVICE));
  std::uint32_t total = 0, used = 0;
  FileInfo* first = nullptr;
  if (const int r = open_fat(&total, &used, &first); r != TALEDECK_OK) return cli::Fail(cli::OpenFailureText(r));
  return CheckSpace(req, total, used, first);
}

// Copies the input into the work folder at the rate and channels of the
// plan and, for ORLA, through the tone library; `encoderInput` names the
// file the encoder reads. `bar` moves from 0 to 0.2 meanwhile.
std::optional<int> PrepareEncoderInput(PutRequest& req, std::string& encoderInput, cli::ProgressBar& bar) {
  // Work under plain ASCII names: the encoders take paths in the locale's
  // narrow encoding, which may not hold every character of the input's.
  std::error_code ec;
  if (req.facts) {
    std::string error;
    const auto decoded = cli::DecodeAudio(cli::PathText(req.audio), "input.wav", req.plan.sampleRate, req.plan.channels == 1 ? 1 : 0,
                                          "reading " + req.audioArg, &error);
    // A full temporary folder is named, not the work file in it.
    if (!decoded) return cli::Fail(cli::NameTheTempFolder(error, "input.wav"));
    // What was read, rather than what the container guessed.
    req.plan.seconds = decoded->seconds;
  } else {
    fs::copy_file(req.audio, "input.wav", ec);
    if (ec) return cli::Fail("cannot copy " + req.audioArg + " to the temporary folder " + cli::TempFolderText() + ": " +
                             ec.message());
  }
  encoderInput = "input.wav";
  if (req.codec->type != 0) return std::nullopt;
#if TD_HAVE_TONESHAPER
  // The settings go by a name of the work folder, which any code page holds.
  if (req.eq && !fs::copy_file(*req.eq, "settings.ini", fs::copy_options::overwrite_existing, ec))
    return cli::Fail("cannot copy the equaliser settings to the work folder: " + ec.message());
  int result;
  {
    // The library writes its 16 kHz samples once before it equalises them.
    const auto expected = static_cast<std::uint64_t>(req.plan.seconds > 0 ? req.plan.seconds * kToneshaperRate * 2 : 0);
    const cli::OutputWatch watch(bar, "prepared.wav", expected, 0.0, 0.2);
    // Keeps the library's own block counter off the terminal.
    cli::ParkedStream quietOut(1), quietErr(2);
    result = AudioConvert("input.wav", "prepared.wav", req.eq ? "settings.ini" : nullptr);
  }
  if (result != TONESHAPER_DONE || !fs::exists("prepared.wav", ec))
    return cli::Fail("cannot bring " + req.audioArg + " to 16 kHz mono: " + ToneshaperError(result) +
                     cli::StagingFailureReason());
  encoderInput = "prepared.wav";
  return std::nullopt;
#else
  return cli::Fail("this build has no Toneshaper library, which ORLA needs");
#endif
}

// The codec and rate as the encoder chose them, for the report.
void DescribeEncoding(const PutRequest& req, Encoded& out) {
  out.how = req.codec->label;
  if (req.codec->type == 0) out.how += " " + std::to_string(out.rate) + " kbit/s";
  if (req.codec->type == 2 && req.plan.sampleRate > 0) out.how += " " + std::to_string(req.plan.sampleRate) + " Hz, mono";
#if TD_HAVE_HVXQUARNDEC
  // The encoder moves the rate to one the stream allows: show what it chose.
  if (req.codec->type == 1) {
    if (Quarn_OpenAudioFile("out/encoded") == 1) {
      std::int32_t sampleRate = 0, kbps = 0, channels = 0;
      Quarn_GetMRCFormat(&sampleRate, &kbps, &channels);
      out.rate = kbps;
      out.how += " " + std::to_string(kbps) + " kbit/s, " + std::to_string(sampleRate) + " Hz, " +
                 (channels == 1 ? "mono" : "stereo");
    }
    Quarn_CloseAudioFile();
  }
#else
  if (req.codec->type == 1) out.how += " about " + std::to_string(out.rate) + " kbit/s";
#endif
}

// Converts the prepared input into out/encoded through the story library;
// `bar` moves from 0.2 to 0.6 as the encoder writes.
std::optional<int> Encode(const PutRequest& req, const std::string& encoderInput, Encoded& out, cli::ProgressBar& bar) {
  std::error_code ec;
  fs::create_directory("out", ec);
  std::vector<TDWCHAR> message(TALEDECK_STATUS_CHARS + 1), step(TALEDECK_STATUS_CHARS + 1);
  bool converted;
  {
    const cli::OutputWatch watch(bar, "out/encoded", req.plan.seconds > 0 ? cli::EstimateStory(req.plan).bytes : 0, 0.2,
                                 0.6);
    converted = convert_wav(cli::HostPath(encoderInput).c_str(), cli::HostPath("out/encoded").c_str(), req.codec->type,
                            req.rate, message.data(), step.data());
  }
  if (!converted || !fs::exists("out/encoded", ec)) return cli::Fail(ConvertFailureText());
  out.bytes = fs::file_size("out/encoded", ec);
  out.rate = req.rate;
  DescribeEncoding(req, out);
  return std::nullopt;
}

// Names the converted file after the story and puts it into its entry.
std::optional<int> WriteStory(const PutRequest& req, Placement& where) {
  // The story takes its title from the file name.
  std::error_code ec;
  const fs::path named = fs::path("out") / cli::FsPath(req.title + ".mrc");
  fs::rename("out/encoded", named, ec);
  if (ec) return cli::Fail("cannot name the converted file " + cli::PathText(named) + ": " + ec.message());
  where.edit = cli::PlaceStory(kName, req.position, cli::PathText(named), req.title, "");
  if (!where.edit.ok()) {
    cli::Fail(where.edit.error);
    return cli::InterruptedStatus(where.edit).value_or(1);
  }
  where.shown = req.title;
  for (const cli::EntryChange& c : where.edit.changes)
    if (c.to == req.position && !c.empty) where.shown = c.newName;
  FileInfo* first = nullptr;
  open_fat(&where.total, &where.used, &first);
  cli::ReleaseStoryTable();
  return std::nullopt;
}

void PrintResult(const PutRequest& req, const Encoded& enc, const Placement& where) {
  const std::uint32_t slot = cli::SlotAt(req.position);
  const std::uint32_t free = where.total > where.used ? where.total - where.used : 0;
  const auto replaced = cli::ReplacedStory(where.edit, req.position);
  if (req.json) {
    cli::JsonObject j;
    if (slot)
      j.Add("slot", slot);
    else
      j.AddNull("slot");
    j.Add("position", req.position).Add("title", where.shown).Add("codec", req.codec->name);
    if (req.codec->type == 2)
      j.AddNull("bit_rate_kbps");
    else
      j.Add("bit_rate_kbps", enc.rate);
    j.Add("bytes", static_cast<std::uint64_t>(enc.bytes)).Add("free", free);
    if (replaced)
      j.Add("replaced", *replaced);
    else
      j.AddNull("replaced");
    j.AddObject("table", cli::ChangesJson(where.edit));
    j.Print();
    return;
  }
  // What it filled first, then the story's own line and the story it replaced.
  cli::TableEdit others = where.edit;
  std::erase_if(others.changes, [&](const cli::EntryChange& c) { return !c.empty && (c.from == req.position || c.to == req.position); });
  for (const std::string& line : cli::DescribeChanges(others)) cli::Printf("%s\n", line.c_str());
  cli::Printf("%s: \"%s\" (%llu bytes, %s); %s free\n", cli::PlaceText(req.position).c_str(), where.shown.c_str(),
              static_cast<unsigned long long>(enc.bytes), enc.how.c_str(), cli::HumanBytes(free).c_str());
  if (replaced) cli::Printf("%s\n", cli::ReplacedLine(*replaced, req.position).c_str());
}

int RunPut(std::vector<std::string> args) {
  PutRequest req;
  if (auto failed = ParseRequest(std::move(args), req)) return *failed;
  if (auto failed = CheckInputFormat(req)) return *failed;
  int lockStatus = 0;
  {
    // Shared for the look at the space; the conversion runs unlocked.
    const auto reading = cli::safety::PlayerLock::Take(cli::safety::PlayerAccess::kRead, lockStatus);
    if (!reading) return lockStatus;
    if (auto failed = CheckPlayer(req)) return *failed;
  }

  cli::WorkFolder work("put");
  if (work.path().empty()) return cli::Fail(work.error());
  cli::ScopedChdir inWork(work.path());
  if (!inWork.ok()) return cli::Fail("cannot enter the work folder " + cli::PathText(work.path()));

  cli::ProgressBar bar("put");
  bar.Update(0.0);
  std::string encoderInput;
  if (auto failed = PrepareEncoderInput(req, encoderInput, bar)) return *failed;
  bar.Update(0.2);
  Encoded enc;
  if (auto failed = Encode(req, encoderInput, enc, bar)) return *failed;
  bar.Update(0.6);
  // Alone from the table's fresh read to the safety net's last record; the
  // story library refuses a story that no longer fits.
  const auto changing = cli::safety::PlayerLock::Take(cli::safety::PlayerAccess::kChange, lockStatus);
  if (!changing) return lockStatus;
  Placement where;
  if (auto failed = WriteStory(req, where)) return *failed;
  bar.Update(1.0);
  bar.Finish();
  PrintResult(req, enc, where);
  // A Ctrl-C held during the change ends the run once its result is out.
  return cli::InterruptedStatus(where.edit).value_or(0);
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

cli::Registrar put{{kName, "SLOT AUDIO | --position N AUDIO [--codec orla|quarn|brisk] [--rate N] [--sample-rate HZ] [--title NAME] [--eq INI] [--json]",
                    "Convert an audio file and put it into a story slot of the player",
                    "SLOT is the story number, 1 to 64 (--position N: a table position, 0 to 29 for the\n"
                    "entries below slot 1). A short table is filled with empty entries up to it. AUDIO is any audio file FFmpeg reads (WAV of\n"
                    "any format, MP3, AAC/M4A, Ogg Vorbis, Opus, FLAC, AIFF, ...). A story that cannot\n"
                    "fit is refused before encoding, naming the size needed and the space free (for\n"
                    "Brisk also the highest --sample-rate at which it would fit).\n"
                    "\n"
                    "Options:\n"
                    "  --codec orla|quarn|brisk  encoder (default orla)\n"
                    "                            orla: brought to 16 kHz mono first; --rate 16, 20, 24, 28\n"
                    "                                  or 32 kbit/s (default 24)\n"
                    "                            quarn: mono or stereo at the nearest of 16000, 22050, 24000,\n"
                    "                                  32000, 44100 and 48000 Hz; --rate in kbit/s, moved to\n"
                    "                                  the nearest rate the stream allows (default 64)\n"
                    "                            brisk: IMA ADPCM, mono, at the input's rate or --sample-rate;\n"
                    "                                  --rate is not used\n"
                    "  --rate N                  bit rate in kbit/s (a move is named on standard error)\n"
                    "  --sample-rate HZ          brisk: the story's sample rate, 8000 to 48000 Hz\n"
                    "  --title NAME              story title (default: AUDIO's file name without extension;\n"
                    "                            14 characters fit, an emoji or other character outside\n"
                    "                            the Basic Multilingual Plane counts 2; no control characters)\n"
                    "  --eq INI                  equaliser settings for the 16 kHz conversion (orla):\n"
                    "                            "
                    "sections [Band1]..[Band10], freqC 20-7999 Hz, gain -24..24 dB, all keys required\n"
                    "  --json                    print the result as JSON\n"
                    "\n"
                    "The player is the image given by --image (or $TALEDECK_IMAGE).",
                    Run}};

}  // namespace
