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

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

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
#include "platform/process.h"
#include "platform/system.h"
#include "platform/wav.h"

#if TD_HAVE_TALEDECK
#include "cli/batch_job.h"
#include "cli/json_writer.h"
#include "cli/put_batch.h"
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

// put's options, which its hidden batch step put-one takes too.
void DeclarePut(CLI::App& app) {
  cli::Flag(app, "--first-free", "several files into the free slots in order, no SLOT");
  cli::DeclareEntry(app, "AUDIO...");
  cli::DeclareCodec(app, true);
  cli::Valued(app, "--title", "NAME",
              "story title (default: AUDIO's file name without extension; 14 characters fit, an emoji or other "
              "character outside the Basic Multilingual Plane counts 2; no control characters)");
  cli::JsonFlag(app);
  cli::Flag(app, "--dry-run",
            "show where each file goes, its title, the story it replaces and the space it takes, and stop "
            "before converting");
  cli::DeclareJobs(app);
}

// Reads the arguments into `req`; an exit status when they are not usable.
std::optional<int> ParseRequest(const cli::Args& p, PutRequest& req) {
  const cli::EntryArg entry = cli::ParseEntryArg(p, 1);
  if (!entry.error.empty()) return cli::UsageError(kName, entry.error);
  req.position = entry.position;
  // One of the declared codecs.
  const std::string codecName = p.Value("codec").value_or("orla");
  req.codec = &kCodecs[0];
  for (const Codec& c : kCodecs)
    if (codecName == c.name) req.codec = &c;
  req.rate = req.codec->defaultRate;
  if (const auto v = p.Int("rate")) {
    req.rate = static_cast<int>(*v);
    // Other values would silently give the lowest ORLA rate.
    const int rate = req.rate;
    if (req.codec->type == 0 && rate != 16 && rate != 20 && rate != 24 && rate != 28 && rate != 32)
      return cli::UsageError(kName, "ORLA takes --rate 16, 20, 24, 28 or 32");
  }
  if (p.Has("eq") && req.codec->type != 0) return cli::UsageError(kName, "--eq applies to --codec orla only");
  if (const auto v = p.Int("sample-rate")) {
    if (req.codec->type != 2)
      return cli::UsageError(kName, "--sample-rate applies to --codec brisk only (ORLA is 16 kHz, Quarn takes its "
                                    "stream's rate)");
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

// A batch's request for one file, read as its put-one step reads it.
std::optional<int> ParseOneFileRequest(const std::vector<std::string>& args, PutRequest& req) {
  const cli::Command putOne{"put-one", "", "", DeclarePut, nullptr};
  cli::Args parsed;
  if (auto done = cli::ParseArgs(putOne, args, parsed)) return done;
  return ParseRequest(parsed, req);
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

// The player's table and space; an exit status when it cannot be read.
std::optional<int> OpenPlayer(std::uint32_t& total, std::uint32_t& used, FileInfo*& first) {
  // The image path must survive the change into the work folder.
  if (const auto image = plat::GetEnv("FWPORT_IMAGE"); image && !image->empty()) {
    std::error_code ec;
    const fs::path full = fs::absolute(cli::FsPath(*image), ec);
    if (!ec) plat::SetEnv("FWPORT_IMAGE", cli::PathText(full).c_str());
  }
  if (const cli::ImageCheck image = cli::CheckImage(true); !image.ok()) return cli::Fail(image.error);
  if (check_device() != TALEDECK_OK) return cli::Fail(cli::OpenFailureText(TALEDECK_NO_DEVICE));
  if (const int r = open_fat(&total, &used, &first); r != TALEDECK_OK) return cli::Fail(cli::OpenFailureText(r));
  return std::nullopt;
}

// The player must be there and its table readable before any work.
std::optional<int> CheckPlayer(const PutRequest& req) {
  std::uint32_t total = 0, used = 0;
  FileInfo* first = nullptr;
  if (auto failed = OpenPlayer(total, used, first)) return failed;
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

// Brings the input to the encoder and encodes it in the current folder;
// the bar runs from 0 to 60 percent, the rest is the player's.
std::optional<int> ConvertHere(PutRequest& req, cli::ProgressBar& bar, Encoded& enc) {
  bar.Update(0.0);
  std::string encoderInput;
  if (auto failed = PrepareEncoderInput(req, encoderInput, bar)) return failed;
  bar.Update(0.2);
  if (auto failed = Encode(req, encoderInput, enc, bar)) return failed;
  bar.Update(0.6);
  return std::nullopt;
}

int RunPut(const cli::Args& args) {
  PutRequest req;
  if (auto failed = ParseRequest(args, req)) return *failed;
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
  Encoded enc;
  if (auto failed = ConvertHere(req, bar, enc)) return *failed;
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

// The hidden step of a batch: converts one file in the current folder (a
// work folder of the batch's) into out/encoded, and prints one line
// "converted<TAB>BYTES<TAB>KBPS<TAB>HOW". Touches no player.
int RunPutOne(const cli::Args& args) {
  PutRequest req;
  if (auto failed = ParseRequest(args, req)) return *failed;
  if (auto failed = CheckInputFormat(req)) return *failed;
  cli::ProgressBar bar("convert");
  Encoded enc;
  if (auto failed = ConvertHere(req, bar, enc)) return *failed;
  bar.Finish();
  std::printf("converted\t%llu\t%d\t%s\n", static_cast<unsigned long long>(enc.bytes), enc.rate, enc.how.c_str());
  std::fflush(stdout);
  return 0;
}

int RunOne(const cli::Options&, const cli::Args& args) {
  try {
    return RunPutOne(args);
  } catch (const std::exception& e) {
    return cli::Fail(std::string("conversion failed: ") + e.what());
  }
}

// The request that put would make of one file of a batch.
std::vector<std::string> OneFileArgs(const cli::BatchOptions& options, const std::string& path, const std::string& title) {
  std::vector<std::string> args = options.convertArgs;
  args.push_back("1");
  args.push_back(path);
  if (!title.empty()) {
    args.push_back("--title");
    args.push_back(title);
  }
  return args;
}

// "taledeck put: reason (see ...)" and "taledeck: reason" as "reason".
std::string PlainReason(const std::string& line) {
  std::string text = line;
  if (text.rfind("taledeck", 0) == 0)
    if (const auto colon = text.find(": "); colon != std::string::npos) text = text.substr(colon + 2);
  if (const auto see = text.find(" (see 'taledeck"); see != std::string::npos) text = text.substr(0, see);
  return text;
}

[[maybe_unused]] std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    // A line's own CR (Windows text mode) goes; a bar's redraws before it too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (const auto cr = line.rfind('\r'); cr != std::string::npos) line = line.substr(cr + 1);
    if (!line.empty()) out.push_back(line);
    at = nl + 1;
  }
  return out;
}

// Reads the child's result line into `f`; false when there is none.
[[maybe_unused]] bool ReadConverted(const std::string& out, cli::BatchFile& f) {
  for (const std::string& line : Lines(out)) {
    if (line.rfind("converted\t", 0) != 0) continue;
    const auto a = line.find('\t', 10);
    const auto b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) return false;
    const auto bytes = cli::ParseInt(line.substr(10, a - 10));
    const auto rate = cli::ParseInt(line.substr(a + 1, b - a - 1));
    if (!bytes || !rate) return false;
    f.bytes = static_cast<std::uint64_t>(*bytes);
    f.rate = static_cast<int>(*rate);
    f.how = line.substr(b + 1);
    return true;
  }
  return false;
}

#if TD_HAVE_CHILD_PROCESSES
// What a conversion process left in `f` when it ended.
void ReadConversion(const plat::ProgramResult& r, const std::string& program, cli::BatchFile& f) {
  const std::vector<std::string> err = Lines(r.err);
  for (const std::string& line : err)
    if (line.rfind("taledeck: note: ", 0) == 0) f.notes.push_back(line.substr(16));
  if (!r.started) {
    f.ok = false;
    f.reason = "cannot start the conversion (" + program + ")";
    return;
  }
  if (r.exitCode != 0 || !ReadConverted(r.out, f)) {
    f.ok = false;
    std::string last;
    for (const std::string& line : err)
      if (line.rfind("taledeck: note: ", 0) != 0 && line.rfind("taledeck: warning: ", 0) != 0) last = line;
    f.reason = last.empty() ? "the conversion failed (exit status " + std::to_string(r.exitCode) + ")" : PlainReason(last);
  }
}
#else
// Without child processes: one after another in this process.
void ConvertInThisProcess(const cli::BatchOptions& options, cli::BatchFile& f, const fs::path& dir) {
  const std::vector<std::string> args = OneFileArgs(options, f.path, f.shownTitle);
  PutRequest req;
  cli::ScopedChdir in(dir);
  std::optional<int> failed = in.ok() ? ParseOneFileRequest(args, req) : std::optional<int>(1);
  if (!failed) failed = CheckInputFormat(req);
  cli::ProgressBar quiet("convert");
  Encoded enc;
  if (!failed) failed = ConvertHere(req, quiet, enc);
  if (failed) {
    f.ok = false;
    f.reason = "the conversion failed (see above)";
    return;
  }
  f.bytes = enc.bytes;
  f.rate = enc.rate;
  f.how = enc.how;
}
#endif

#endif  // TD_HAVE_TALEDECK

}  // namespace

namespace cli {

#if TD_HAVE_TALEDECK

std::string ReadConvertOptions(const Args& p, BatchOptions& out) {
  // One of the declared codecs.
  const std::string codec = p.Value("codec").value_or("orla");
  const Codec* c = &kCodecs[0];
  for (const Codec& k : kCodecs)
    if (codec == k.name) c = &k;
  out.codec = codec;
  out.jobs = static_cast<int>(p.Int("jobs").value_or(0));
  out.convertArgs = {"--codec", codec};
  if (auto r = p.Value("rate")) {
    const long long v = p.Int("rate").value_or(0);
    if (c->type == 0 && v != 16 && v != 20 && v != 24 && v != 28 && v != 32)
      return "ORLA takes --rate 16, 20, 24, 28 or 32";
    out.convertArgs.insert(out.convertArgs.end(), {"--rate", *r});
  }
  if (auto r = p.Value("sample-rate")) {
    if (c->type != 2) return "--sample-rate applies to --codec brisk only";
    out.convertArgs.insert(out.convertArgs.end(), {"--sample-rate", *r});
  }
  if (auto e = p.Value("eq")) {
    if (c->type != 0) return "--eq applies to --codec orla only";
    std::error_code ec;
    const std::string full = PathText(fs::absolute(FsPath(*e), ec));
    out.convertArgs.insert(out.convertArgs.end(), {"--eq", full});
  }
  return {};
}

bool ProbeBatchFile(const BatchOptions& options, BatchFile& f) {
  std::error_code ec;
  const fs::path full = fs::absolute(FsPath(f.arg), ec);
  f.path = PathText(full);
  if (const auto problem = InputFileProblem(f.path)) {
    f.ok = false;
    f.reason = PlainReason(*problem);
    return false;
  }
  f.inputBytes = static_cast<std::uint64_t>(fs::file_size(full, ec));
  const Title title = MakeTitle(f.title.empty() ? PathText(full.stem()) : f.title);
  if (!title.error.empty()) {
    f.ok = false;
    f.reason = title.error;
    return false;
  }
  PutRequest req;
  std::optional<int> failed;
  {
    // put's own check, quiet: the reason is told below, with the file.
    plat::ParkedStream quiet(2);
    failed = ParseOneFileRequest(OneFileArgs(options, f.path, title.utf8), req);
    if (!failed) failed = CheckInputFormat(req);
  }
  if (failed) {
    f.ok = false;
    std::string error;
    if (AudioInputAvailable() && !ProbeAudio(f.path, &error)) f.reason = PlainReason(error);
    if (f.reason.empty()) f.reason = "it cannot be read as audio for " + options.codec;
    return false;
  }
  f.shownTitle = req.title;
  f.seconds = req.plan.seconds;
  f.estimate = req.plan.seconds > 0 ? EstimateStory(req.plan).bytes : f.inputBytes;
  return true;
}

int DefaultJobs(std::uint64_t largestInput, std::size_t files) {
  const unsigned cores = std::max(1u, plat::ProcessorCount());
  // A conversion holds its decoder, its encoder and some of its input.
  const std::uint64_t perJob = 96ull * 1024 * 1024 + largestInput;
  // One per core. More at once do not share the cores evenly: the system
  // leaves two conversions on one core until another core falls idle, and
  // the longer of them then ends the batch late. With the largest first,
  // the files past the cores are the shortest and fill the first cores
  // that free up.
  std::uint64_t jobs = std::min<std::uint64_t>(std::max<std::size_t>(files, 1), cores);
  if (const auto available = plat::AvailableMemory(); available && *available / perJob < jobs)
    jobs = std::max<std::uint64_t>(1, *available / perJob);
  return static_cast<int>(jobs);
}

std::size_t BatchJobs(const BatchOptions& options, std::uint64_t largestInput, std::size_t files) {
#if TD_HAVE_CHILD_PROCESSES
  const int jobs = options.jobs > 0 ? options.jobs : DefaultJobs(largestInput, files);
  return std::min<std::size_t>(files, static_cast<std::size_t>(std::max(jobs, 1)));
#else
  (void)options, (void)largestInput;
  return std::min<std::size_t>(files, 1);
#endif
}

struct BatchConverter::State {
  BatchOptions options;
  fs::path work;
  std::mutex m;
  std::condition_variable job;   // a job was queued, or no more will come
  std::condition_variable wake;  // a file finished
  std::vector<BatchFile>* files = nullptr;
  std::deque<std::size_t> queue;
  bool last = false;  // nothing is queued after what the queue holds
  std::vector<double> fraction;
  std::vector<std::size_t> finished;
  std::vector<std::jthread> threads;  // last: they go first

  // The next file to convert; nullopt once there is none.
  std::optional<std::size_t> NextJob() {
    std::unique_lock lock(m);
    job.wait(lock, [&] { return !queue.empty() || last; });
    if (queue.empty()) return std::nullopt;
    const std::size_t k = queue.front();
    queue.pop_front();
    return k;
  }

  bool NoMoreJobs() {
    std::lock_guard lock(m);
    return last && queue.empty();
  }

  fs::path Folder(std::size_t k) const { return work / ("job-" + std::to_string(k)); }

  // The job's folder, made; false with the file failed when it cannot be.
  bool MakeFolder(std::size_t k) {
    std::error_code ec;
    fs::create_directories(Folder(k), ec);
    if (!ec) return true;
    BatchFile& f = (*files)[k];
    f.ok = false;
    f.reason = "cannot make a work folder in " + PathText(work) + ": " + ec.message();
    return false;
  }

  void Finished(std::size_t k) {
    // The staged audio goes now, side by side, not all at the end: only
    // the story in out/ is needed.
    const BatchFile& f = (*files)[k];
    std::error_code ec;
    std::vector<fs::path> staged;
    for (fs::directory_iterator it(Folder(k), ec), end; !ec && it != end; it.increment(ec))
      if (!f.ok || it->path().filename() != "out") staged.push_back(it->path());
    for (const fs::path& p : staged) fs::remove_all(p, ec);
    {
      std::lock_guard lock(m);
      fraction[k] = 1.0;
      finished.push_back(k);
    }
    wake.notify_one();
  }

#if TD_HAVE_CHILD_PROCESSES
  // One process at a time: started before its file is known, given the
  // next file once it runs.
  void Work() {
    while (!NoMoreJobs()) {
      plat::LaterInput input;
      std::optional<std::size_t> k;
      plat::ProgramRun run;
      run.argv = {plat::SelfExecutable(), "put-one"};
      run.env = {{kJobFromInputVar, "1"}};
      // A Ctrl-C stops the conversions with the batch.
      run.sameGroup = true;
      run.input = &input;
      run.lineFdVar = "TALEDECK_PROGRESS_FD";
      run.onLine = [&](const std::string& line) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos || !k) return;
        if (const auto percent = ParseInt(line.substr(tab + 1))) {
          std::lock_guard lock(m);
          fraction[*k] = std::min(1.0, static_cast<double>(*percent) / 60.0);
        }
      };
      run.onStarted = [&] {
        k = NextJob();
        if (k && MakeFolder(*k)) {
          const BatchFile& f = (*files)[*k];
          std::vector<std::string> words = {"put-one"};
          const std::vector<std::string> args = OneFileArgs(options, f.path, f.shownTitle);
          words.insert(words.end(), args.begin(), args.end());
          // One that went away first fails below, by its exit.
          input.Send(JobText(PathText(Folder(*k)), words));
        }
        input.End();
      };
      // Without a pipe for its input no process starts.
      const plat::ProgramResult r = input.valid() ? plat::RunProgram(run) : plat::ProgramResult{};
      // One that could not start fails a file, so that this ends.
      if (!r.started) k = NextJob();
      if (!k) continue;
      BatchFile& f = (*files)[*k];
      if (f.ok) ReadConversion(r, run.argv[0], f);
      if (f.ok) {
        f.output = PathText(Folder(*k) / "out" / "encoded");
        // Read and summed here, beside the conversions still running,
        // rather than after the last one.
        if (auto bytes = plat::ReadWholeFile(f.output)) {
          f.sum = safety::FileSum{bytes->size(), safety::Crc32(bytes->data(), bytes->size())};
          f.story = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
        }
      }
      Finished(*k);
    }
  }
#endif
};

BatchConverter::BatchConverter(const BatchOptions& options, const fs::path& work, std::size_t jobs)
    : state_(std::make_unique<State>()) {
  state_->options = options;
  state_->work = work;
#if TD_HAVE_CHILD_PROCESSES
  for (std::size_t t = 0; t < jobs; ++t) state_->threads.emplace_back([s = state_.get()] { s->Work(); });
#else
  (void)jobs;
#endif
}

BatchConverter::~BatchConverter() {
  {
    std::lock_guard lock(state_->m);
    state_->last = true;
  }
  state_->job.notify_all();
  state_->threads.clear();
}

void BatchConverter::Convert(std::vector<BatchFile>& files) {
  State& s = *state_;
  std::vector<std::size_t> todo;
  std::uint64_t totalBytes = 0;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].ok) {
      todo.push_back(i);
      totalBytes += std::max<std::uint64_t>(files[i].inputBytes, 1);
    }
  // The most work first, so that no long conversion starts last and ends
  // the batch alone. The input's size follows the work better than its
  // length: five minutes of stereo music take twice the time of five
  // minutes of mono speech.
  std::stable_sort(todo.begin(), todo.end(), [&](std::size_t a, std::size_t b) {
    if (files[a].inputBytes != files[b].inputBytes) return files[a].inputBytes > files[b].inputBytes;
    return files[a].seconds > files[b].seconds;
  });
  {
    std::lock_guard lock(s.m);
    s.files = &files;
    s.fraction.assign(files.size(), 0.0);
    s.finished.clear();
    s.queue.assign(todo.begin(), todo.end());
    s.last = true;
  }
  s.job.notify_all();
  if (todo.empty()) return;
  std::size_t reported = 0;
  ProgressBar bar("converting");
  bar.Update(0.0);
  const auto report = [&] {
    std::vector<std::size_t> now;
    double done = 0;
    {
      std::lock_guard lock(s.m);
      now.assign(s.finished.begin() + static_cast<std::ptrdiff_t>(reported), s.finished.end());
      reported = s.finished.size();
      for (std::size_t k : todo)
        done += s.fraction[k] * static_cast<double>(std::max<std::uint64_t>(files[k].inputBytes, 1));
    }
    for (std::size_t k : now) {
      const BatchFile& f = files[k];
      for (const std::string& n : f.notes) Note(f.arg + ": " + n);
      if (f.ok) {
        EndStatusLine();
        plat::WriteText(stderr, "converted " + f.arg + " (" + std::to_string(f.bytes) + " bytes, " + f.how + ")\n");
      } else {
        Fail(f.arg + ": " + f.reason);
      }
    }
    bar.Update(done / static_cast<double>(totalBytes));
  };
#if TD_HAVE_CHILD_PROCESSES
  // The worker threads run the conversions; this one draws the bar and
  // reports a finished file at once.
  for (bool all = false; !all;) {
    {
      std::unique_lock lock(s.m);
      s.wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return s.finished.size() > reported; });
      all = s.finished.size() == todo.size();
    }
    report();
  }
  s.threads.clear();
#else
  for (std::optional<std::size_t> k; (k = s.NextJob());) {
    if (s.MakeFolder(*k)) {
      ConvertInThisProcess(s.options, files[*k], s.Folder(*k));
      if (files[*k].ok) files[*k].output = PathText(s.Folder(*k) / "out" / "encoded");
    }
    s.Finished(*k);
    report();
  }
#endif
  bar.Finish();
}

void ConvertBatch(const BatchOptions& options, std::vector<BatchFile>& files, const fs::path& work) {
  std::uint64_t largest = 0;
  std::size_t count = 0;
  for (const BatchFile& f : files)
    if (f.ok) {
      largest = std::max(largest, f.inputBytes);
      ++count;
    }
  if (count == 0) return;
  BatchConverter converter(options, work, BatchJobs(options, largest, count));
  converter.Convert(files);
}

#endif  // TD_HAVE_TALEDECK

}  // namespace cli

namespace {

#if TD_HAVE_TALEDECK

// Where the files of a batch go, and the room the player has for them.
struct BatchPlan {
  std::uint32_t total = 0, used = 0;  // the table's, before the batch
  std::uint64_t free = 0;
  std::uint64_t need = 0;   // what the files that can be put take, in clusters
  std::uint64_t freed = 0;  // what the stories they replace free
  std::vector<std::string> replaces;  // per file: the story in its slot, if any
  // The story library takes the stories only when they need strictly less.
  bool fits() const { return need == 0 || need < free + freed; }
  std::uint64_t freeAfter() const { return fits() ? free + freed - need : 0; }
  std::string NoRoomText() const {
    return "they need about " + cli::HumanBytes(need) + ", the player has " + cli::HumanBytes(free) + " free" +
           (freed ? " and the stories they replace free " + cli::HumanBytes(freed) : std::string());
  }
};

// Gives every file that can be put its slot: consecutive from `firstSlot`,
// or the free ones in order. An exit status when the player cannot be read.
std::optional<int> PlanBatch(std::vector<cli::BatchFile>& files, bool firstFree, std::uint32_t firstSlot,
                             BatchPlan& plan) {
  int lockStatus = 0;
  const auto reading = cli::safety::PlayerLock::Take(cli::safety::PlayerAccess::kRead, lockStatus);
  if (!reading) return lockStatus;
  FileInfo* first = nullptr;
  if (auto failed = OpenPlayer(plan.total, plan.used, first)) return failed;
  std::vector<std::uint64_t> sizes;
  std::vector<std::string> names;  // empty for an empty entry
  for (const FileInfo* f = first; f; f = f->next) {
    sizes.push_back(f->size);
    std::size_t n = 0;
    while (n < 15 && f->name[n]) ++n;
    const std::string name = cli::Utf8(std::u16string(f->name, f->name + n));
    names.push_back(cli::IsEmptyEntry(name, f->size) ? std::string() : name);
  }
  cli::ReleaseStoryTable();
  const auto taken = [&](std::uint32_t position) { return position < names.size() && !names[position].empty(); };
  plan.free = plan.total > plan.used ? plan.total - plan.used : 0;
  plan.replaces.assign(files.size(), {});
  std::uint32_t nextFree = 1;
  for (std::size_t i = 0; i < files.size(); ++i) {
    cli::BatchFile& f = files[i];
    if (!firstFree) {
      f.position = cli::SlotPosition(firstSlot + static_cast<std::uint32_t>(i));
    } else if (f.ok) {
      while (nextFree <= cli::kStorySlots && taken(cli::SlotPosition(nextFree))) ++nextFree;
      if (nextFree > cli::kStorySlots) {
        f.ok = false;
        f.reason = "no free slot is left for it";
        continue;
      }
      f.position = cli::SlotPosition(nextFree++);
    }
    if (!f.ok) continue;
    plan.need += cli::ClusterBytes(f.estimate);
    if (f.position < sizes.size()) plan.freed += cli::ClusterBytes(sizes[f.position]);
    if (taken(f.position)) plan.replaces[i] = names[f.position];
  }
  return std::nullopt;
}

// put --dry-run: the plan, and nothing converted. 0 when the put would go
// ahead with every file.
int PrintPlan(const std::vector<cli::BatchFile>& files, const BatchPlan& plan, bool json) {
  bool failed = false;
  if (json) {
    std::vector<cli::JsonObject> stories, bad;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const cli::BatchFile& f = files[i];
      failed = failed || !f.ok;
      cli::JsonObject j;
      j.Add("file", f.arg);
      if (!f.ok) {
        bad.push_back(std::move(j.Add("reason", f.reason)));
        continue;
      }
      j.Add("slot", cli::SlotAt(f.position)).Add("position", f.position).Add("title", f.shownTitle);
      if (plan.replaces[i].empty())
        j.AddNull("replaces");
      else
        j.Add("replaces", plan.replaces[i]);
      stories.push_back(std::move(j.Add("estimated_bytes", cli::ClusterBytes(f.estimate))));
    }
    cli::JsonObject out;
    out.AddArray("stories", stories).AddArray("failed", bad);
    out.Add("free_bytes_before", plan.free).Add("free_bytes_after", plan.freeAfter()).Add("fits", plan.fits());
    out.Print();
  } else {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const cli::BatchFile& f = files[i];
      failed = failed || !f.ok;
      if (!f.ok) {
        cli::Printf("%s: cannot be put: %s\n", f.arg.c_str(), f.reason.c_str());
        continue;
      }
      cli::Printf("%s: \"%s\" from %s, about %s%s\n", cli::PlaceText(f.position).c_str(), f.shownTitle.c_str(),
                  f.arg.c_str(), cli::HumanBytes(cli::ClusterBytes(f.estimate)).c_str(),
                  plan.replaces[i].empty() ? "" : (", replaces \"" + plan.replaces[i] + "\"").c_str());
    }
    if (plan.fits())
      cli::Printf("they fit: %s free now, about %s after\n", cli::HumanBytes(plan.free).c_str(),
                  cli::HumanBytes(plan.freeAfter()).c_str());
    else
      cli::Printf("they do not fit: %s\n", plan.NoRoomText().c_str());
  }
  return failed || !plan.fits() ? 1 : 0;
}

// Several files into consecutive slots from SLOT (or the free slots in
// order), as one change: convert all side by side, unlocked; then one
// exclusive lock and one table write for those that converted.
int RunPutMany(const cli::Args& p) {
  cli::BatchOptions options;
  if (p.Has("title")) return cli::UsageError(kName, "--title takes one file; several take their titles from their names");
  if (p.Has("position"))
    return cli::UsageError(kName, p.Has("dry-run") ? "--dry-run plans SLOT AUDIO... or --first-free AUDIO..."
                                                   : "--position takes one file");
  if (auto e = cli::ReadConvertOptions(p, options); !e.empty()) return cli::UsageError(kName, e);
  const bool firstFree = p.Has("first-free");
  const bool json = p.Has("json");
  const bool dryRun = p.Has("dry-run");
  std::vector<std::string> names = p.Positional();
  std::uint32_t firstSlot = 0;
  if (!firstFree) {
    const auto slot = names.empty() ? std::nullopt : cli::ParseSlot(names.front());
    if (!slot) return cli::UsageError(kName, "SLOT must be a number from 1 to 64");
    firstSlot = *slot;
    names.erase(names.begin());
    if (firstSlot + names.size() - 1 > cli::kStorySlots)
      return cli::UsageError(kName, std::to_string(names.size()) + " files from slot " + std::to_string(firstSlot) +
                                        " go past slot " + std::to_string(cli::kStorySlots));
  }
  if (names.empty()) return cli::UsageError(kName, "needs at least one audio file");
  // The conversion processes start now and load their libraries while the
  // files are probed and the batch is planned; a batch that goes no
  // further ends them unused.
  std::optional<cli::WorkFolder> work;
  std::optional<cli::BatchConverter> converter;
  if (!dryRun) {
    work.emplace("put");
    if (!work->path().empty()) {
      std::uint64_t largest = 0;
      for (const std::string& n : names) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(cli::FsPath(n), ec);
        if (!ec) largest = std::max<std::uint64_t>(largest, size);
      }
      converter.emplace(options, work->path(), cli::BatchJobs(options, largest, names.size()));
    }
  }
  std::vector<cli::BatchFile> files(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    files[i].arg = names[i];
    cli::ProbeBatchFile(options, files[i]);
  }
  BatchPlan plan;
  if (auto failed = PlanBatch(files, firstFree, firstSlot, plan)) return *failed;
  if (dryRun) return PrintPlan(files, plan, json);
  if (!plan.fits()) return cli::Fail("the stories do not fit: " + plan.NoRoomText() + "; nothing was converted");
  std::uint32_t total = plan.total, used = plan.used;
  int lockStatus = 0;
  for (const cli::BatchFile& f : files)
    if (!f.ok) cli::Fail(f.arg + ": " + f.reason);

  if (!converter) return cli::Fail(work->error());
  converter->Convert(files);

  std::vector<cli::BatchStory> stories;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i].ok) continue;
    // The story takes its title from the file name, as put names it.
    std::error_code ec;
    const fs::path named = cli::FsPath(files[i].output).parent_path() / cli::FsPath(files[i].shownTitle + ".mrc");
    fs::rename(cli::FsPath(files[i].output), named, ec);
    if (ec) {
      files[i].ok = false;
      files[i].reason = "cannot name the converted file: " + ec.message();
      cli::Fail(files[i].arg + ": " + files[i].reason);
      continue;
    }
    files[i].output = cli::PathText(named);
    stories.push_back({files[i].position, files[i].output, files[i].shownTitle, files[i].sum, files[i].story});
    index.push_back(i);
  }
  cli::TableEdit edit;
  if (!stories.empty()) {
    const auto changing = cli::safety::PlayerLock::Take(cli::safety::PlayerAccess::kChange, lockStatus);
    if (!changing) return lockStatus;
    std::vector<std::size_t> left;
    edit = cli::PlaceStories(kName, stories, "writing " + std::to_string(stories.size()) + " stories", left);
    for (std::size_t l : left) {
      cli::BatchFile& f = files[index[l]];
      f.ok = false;
      f.reason = "it does not fit after the stories before it (" + std::to_string(f.bytes) + " bytes)";
      cli::Fail(f.arg + ": " + f.reason);
    }
    if (!edit.ok()) {
      cli::Fail(edit.error);
      return cli::InterruptedStatus(edit).value_or(1);
    }
    FileInfo* first = nullptr;
    open_fat(&total, &used, &first);
    cli::ReleaseStoryTable();
  }
  std::size_t failed = 0;
  for (const cli::BatchFile& f : files) failed += f.ok ? 0 : 1;
  const std::uint32_t free = total > used ? total - used : 0;
  const auto shownAt = [&](std::uint32_t position, const std::string& title) {
    for (const cli::EntryChange& c : edit.changes)
      if (c.to == position && !c.from && !c.empty) return c.newName;
    return title;
  };
  if (json) {
    std::vector<cli::JsonObject> put, bad;
    for (const cli::BatchFile& f : files) {
      cli::JsonObject j;
      j.Add("file", f.arg);
      if (!f.ok) {
        j.Add("reason", f.reason);
        bad.push_back(std::move(j));
        continue;
      }
      j.Add("slot", cli::SlotAt(f.position)).Add("position", f.position).Add("title", shownAt(f.position, f.shownTitle));
      j.Add("codec", options.codec);
      if (options.codec == "brisk")
        j.AddNull("bit_rate_kbps");
      else
        j.Add("bit_rate_kbps", f.rate);
      j.Add("bytes", f.bytes);
      if (const auto replaced = cli::ReplacedStory(edit, f.position))
        j.Add("replaced", *replaced);
      else
        j.AddNull("replaced");
      put.push_back(std::move(j));
    }
    cli::JsonObject out;
    out.AddArray("stories", put).AddArray("failed", bad).Add("free", free).AddObject("table", cli::ChangesJson(edit));
    out.Print();
  } else {
    for (const cli::BatchFile& f : files) {
      if (!f.ok) continue;
      cli::Printf("%s: \"%s\" (%llu bytes, %s)\n", cli::PlaceText(f.position).c_str(),
                  shownAt(f.position, f.shownTitle).c_str(), static_cast<unsigned long long>(f.bytes), f.how.c_str());
      if (const auto replaced = cli::ReplacedStory(edit, f.position))
        cli::Printf("%s\n", cli::ReplacedLine(*replaced, f.position).c_str());
    }
    cli::Printf("%zu of %zu stories put; %s free\n", files.size() - failed, files.size(), cli::HumanBytes(free).c_str());
  }
  if (const auto stopped = cli::InterruptedStatus(edit)) return *stopped;
  return failed ? 1 : 0;
}

// Several files, or --first-free: a batch; one file into SLOT: put as ever.
bool IsBatch(const cli::Args& p) {
  return p.Has("first-free") || p.Has("dry-run") || p.Has("jobs") || (!p.Has("position") && p.Positional().size() > 2);
}

int Run(const cli::Options&, const cli::Args& args) {
  try {
    if (IsBatch(args)) return RunPutMany(args);
    return RunPut(args);
  } catch (const std::exception& e) {
    return cli::Fail(std::string("put failed: ") + e.what());
  }
}

#else

int Run(const cli::Options&, const cli::Args&) {
  return cli::Fail("this build has no TaleDeck library");
}

#endif

cli::Registrar putOne{{"put-one", "Convert one file of a batch in the current folder", "", DeclarePut, RunOne,
                       cli::Access::kNone, true}};

cli::Registrar put{{kName, "Convert an audio file and put it into a story slot of the player",
                    "SLOT is the story number, 1 to 64 (--position N: a table position, 0 to 29 for the "
                    "entries below slot 1). A short table is filled with empty entries up to it. AUDIO is any "
                    "audio file FFmpeg reads (WAV of any format, MP3, AAC/M4A, Ogg Vorbis, Opus, FLAC, AIFF, "
                    "...). A story that cannot fit is refused before encoding, naming the size needed and the "
                    "space free (for Brisk also the highest --sample-rate at which it would fit).\n"
                    "\n"
                    "Several files go into consecutive slots from SLOT (--first-free: into the free slots in "
                    "order), titled by their file names, as one change: one table write and one undo step. "
                    "They convert side by side (-j N at once); a file that fails is named with its reason, the "
                    "others are put, and the exit status is 1. --dry-run shows the plan and stops.\n"
                    "\n"
                    "The player is the image given by --image (or $TALEDECK_IMAGE).",
                    DeclarePut, Run}};

}  // namespace
