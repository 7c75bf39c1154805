// Story commands: the player's state, its stories, replacing and reading
// back a story, and converting audio for it.
#if defined(TD_HAVE_TALEDECK) && defined(TD_HAVE_HVC208FAT)

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "cli/audio_input.h"
#include "cli/command.h"
#include "cli/file_kind.h"
#include "cli/json_writer.h"
#include "cli/player_readback.h"
#include "cli/safety/flash_change.h"
#include "cli/story_slots.h"
#include "cli/story_texts.h"
#include "cli/title.h"
#include "cli/util.h"
#include "hvc208fat/hvc208fat.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/modules.h"
#include "platform/system.h"
#include "platform/text.h"
#include "taledeck/taledeck.h"
#include "taledeck/taledeck_layout.h"
#if TD_HAVE_HVXQUARNDEC
#include "hvxquarndec/hvxquarndec.h"
#endif

namespace {

constexpr std::uint32_t kDataStart = TALEDECK_DATA_START;
constexpr std::uint32_t kClusterSize = TALEDECK_CLUSTER_SIZE;
constexpr std::int32_t kFlashKindCount = TALEDECK_FLASH_KIND_COUNT;
constexpr const FlashKind* kFlashKinds = TaleDeckFlashKinds;

// Closes the library's table before the host exits: with the player
// detached for one call, open_fat closes and frees everything and opens
// nothing. Only called when no table write is pending.
void ReleaseStoryTable() {
  const auto image = plat::GetEnv("FWPORT_IMAGE");
  plat::SetEnv("FWPORT_IMAGE", nullptr);
  std::uint32_t total = 0, used = 0;
  FileInfo* first = nullptr;
  open_fat(&total, &used, &first);
  if (image) plat::SetEnv("FWPORT_IMAGE", image->c_str());
}

std::string Bytes(std::uint64_t n) {
  char buf[64];
  if (n >= 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%llu bytes (%.1f MiB)", static_cast<unsigned long long>(n), n / 1048576.0);
  else if (n >= 1024)
    std::snprintf(buf, sizeof buf, "%llu bytes (%.1f KiB)", static_cast<unsigned long long>(n), n / 1024.0);
  else
    std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(n));
  return buf;
}

// ---- progress --------------------------------------------------------------

// The export reads through the file table itself and gets its progress.
cli::ProgressBar* g_readBar = nullptr;

void TD_CALL ReadProgress(std::uint32_t done, std::uint32_t total) {
  if (g_readBar && total) g_readBar->Update(static_cast<double>(done) / total);
}

// replace_story reports no progress while it runs: on a terminal, a line
// with a spinner and the time taken so far shows that it is at work. The
// thread draws on standard error and touches nothing else.
class ActivityLine {
 public:
  explicit ActivityLine(std::string label) : label_(std::move(label)) {
    if (::isatty(2)) thread_ = std::jthread([this](std::stop_token stop) { Draw(stop); });
  }
  // The thread is the last member and so goes first: stopping it wakes it,
  // and it ends its line before it is joined.
  ~ActivityLine() = default;
  ActivityLine(const ActivityLine&) = delete;
  ActivityLine& operator=(const ActivityLine&) = delete;

 private:
  void Draw(std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    static constexpr char kFrames[] = {'|', '/', '-', '\\'};
    const auto start = Clock::now();
    std::unique_lock lock(mutex_);
    for (unsigned frame = 0;; ++frame) {
      // Quick calls finish before anything is drawn.
      wake_.wait_for(lock, stop, std::chrono::milliseconds(frame == 0 ? 300 : 100), [] { return false; });
      if (stop.stop_requested()) break;
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      std::fprintf(stderr, "\r%s %c %.1f s", label_.c_str(), kFrames[frame % 4], seconds);
      std::fflush(stderr);
      drawn_ = true;
    }
    if (drawn_) {
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      std::fprintf(stderr, "\r%s, %.1f s  \n", label_.c_str(), seconds);
      std::fflush(stderr);
    }
  }

  std::string label_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool drawn_ = false;
  std::jthread thread_;  // last: it starts once the rest is built
};

// ---- commands ---------------------------------------------------------------

std::string ChipName() {
  static plat::Module fwport = plat::Module::LoadBesideLoaded("Fwport.dll");
  using GetIdFn = std::uint32_t(TD_CALL*)(std::uint8_t*, std::uint32_t);
  auto getId = reinterpret_cast<GetIdFn>(fwport.Symbol("NORFW_GetID"));
  std::array<std::uint8_t, 4> id{};
  if (!getId || getId(id.data(), 4) == 0) return "unknown";
  char hex[16];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", id[0], id[1], id[2], id[3]);
  for (std::int32_t i = 1; i < kFlashKindCount; ++i)
    if (std::memcmp(kFlashKinds[i].jedecId, id.data(), 4) == 0) return std::string(kFlashKinds[i].name) + " (" + hex + ")";
  return std::string("unknown (") + hex + ")";
}

int Status(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {});
  if (!p.ok()) return cli::UsageError("status", p.error());
  if (!p.Positional().empty()) return cli::UsageError("status", "takes no arguments");
  const bool json = p.Has("json");
  if (check_device() != TALEDECK_OK) {
    if (json) std::printf("{\"attached\":false}\n");
    return cli::Fail("no player attached");
  }
  std::uint32_t total = 0, used = 0;
  FileInfo* first = nullptr;
  const int32_t opened = open_fat(&total, &used, &first);
  int32_t level = 0;
  const bool battery = get_battery_value(&level) != 0;
  const std::string chip = ChipName();
  int stories = 0;
  for (FileInfo* r = first; r; r = r->next) ++stories;
  ReleaseStoryTable();
  if (opened != TALEDECK_OK) return cli::Fail(cli::OpenFailureText(opened));
  const std::uint64_t capacity = std::uint64_t{total} + kDataStart;
  const std::uint32_t free = total > used ? total - used : 0;
  if (json) {
    std::printf(
        "{\"attached\":true,\"chip\":%s,\"capacity\":%llu,\"total\":%u,\"used\":%u,\"free\":%u,\"stories\":%d,"
        "\"battery\":%s}\n",
        cli::JsonString(chip).c_str(), static_cast<unsigned long long>(capacity), total, used, free, stories,
        battery ? "true" : "false");
    return 0;
  }
  std::printf("player:   attached\n");
  std::printf("chip:     %s\n", chip.c_str());
  std::printf("capacity: %s\n", Bytes(capacity).c_str());
  std::printf("stories:  %s usable, %s used, %s free, %d entries\n", Bytes(total).c_str(), Bytes(used).c_str(),
              Bytes(free).c_str(), stories);
  std::printf("battery:  %s\n", battery ? "answers (ok)" : "no answer");
  return 0;
}

int List(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {});
  if (!p.ok()) return cli::UsageError("list", p.error());
  if (!p.Positional().empty()) return cli::UsageError("list", "takes no arguments");
  std::uint32_t total = 0, used = 0;
  FileInfo* first = nullptr;
  const int32_t opened = open_fat(&total, &used, &first);
  if (opened != TALEDECK_OK) {
    ReleaseStoryTable();
    return cli::Fail(cli::OpenFailureText(opened));
  }
  const std::uint32_t free = total > used ? total - used : 0;
  std::string out;
  if (p.Has("json")) {
    out = "{\"total\":" + std::to_string(total) + ",\"used\":" + std::to_string(used) +
          ",\"free\":" + std::to_string(free) + ",\"stories\":[";
    std::uint32_t pos = 0;
    for (FileInfo* r = first; r; r = r->next, ++pos) {
      const std::uint32_t slot = cli::SlotAt(pos);
      // Appended piece by piece: GCC 12 at -O3 warns wrongly (-Wrestrict)
      // on `literal + std::string` temporaries.
      out += pos ? "," : "";
      out += "{\"position\":";
      out += std::to_string(pos);
      out += ",\"slot\":";
      out += slot ? std::to_string(slot) : "null";
      out += ",\"name\":";
      out += cli::JsonString(cli::StoryName(*r));
      out += ",\"size\":";
      out += std::to_string(r->size);
      out += "}";
    }
    out += "]}\n";
  } else {
    char line[256];
    out = "slot  pos  name            size\n";
    std::uint32_t pos = 0;
    for (FileInfo* r = first; r; r = r->next, ++pos) {
      const std::uint32_t slot = cli::SlotAt(pos);
      // Names are padded by the columns they take, not by their bytes.
      std::snprintf(line, sizeof line, "%4s  %3u  %s  %u\n", slot ? std::to_string(slot).c_str() : "-", pos,
                    cli::PadToWidth(cli::StoryName(*r), cli::kTitleUnits).c_str(),
                    r->size);
      out += line;
    }
    if (!first) out += "(no stories)\n";
    out += "used " + Bytes(used) + " of " + Bytes(total) + ", free " + Bytes(free) + "\n";
  }
  ReleaseStoryTable();
  std::fputs(out.c_str(), stdout);
  return 0;
}

std::uint64_t FileBytes(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

int Replace(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {}, {});
  if (!p.ok()) return cli::UsageError("replace", p.error());
  if (p.Positional().size() != 2) return cli::UsageError("replace", "needs SLOT and FILE");
  const auto slot = cli::ParseSlot(p.Positional()[0]);
  if (!slot) return cli::UsageError("replace", "SLOT must be a number from 1 to 64");
  const std::string& file = p.Positional()[1];
  if (!plat::FileExists(file)) return cli::Fail("cannot read " + file);

  cli::safety::ChangePlan plan;
  plan.command = "replace";
  plan.addPosition = cli::SlotPosition(*slot);
  plan.replaceAtPosition = true;
  if (auto bytes = plat::ReadWholeFile(file)) plan.addBytes = std::move(*bytes);
  std::string refused;
  auto change = cli::safety::FlashChange::Begin(plan, refused);
  if (!change) return cli::Fail(refused);
  // Ends the change once the table has been read back (which may write it).
  const auto endChange = [&change] {
    const cli::safety::ChangeOutcome outcome = change->End();
    if (!outcome.note.empty()) std::fprintf(stderr, "taledeck: %s\n", outcome.note.c_str());
    return change->Interrupted();
  };

  std::vector<TDWCHAR> message(TALEDECK_STATUS_CHARS), step(TALEDECK_STATUS_CHARS);
  bool ok;
  {
    ActivityLine activity("writing story " + std::to_string(*slot));
    ok = replace_story(*slot, cli::HostPath(file).c_str(), message.data(), step.data()) != 0;
  }
  const cli::StatusTexts texts = cli::StoryStatusTexts();
  if (!ok) {
    if (texts.step.empty()) {
      ReleaseStoryTable();
      if (endChange()) return plat::kInterruptedStatus;
      return cli::Fail("could not open the player's story table");
    }
    // What the player holds now decides; a table that a failed sync left
    // pending is written when the table is read again.
    const cli::SlotReadback now =
        cli::ReadBackSlot(*slot, std::filesystem::path(file).stem().string(), FileBytes(file));
    ReleaseStoryTable();
    if (endChange()) return plat::kInterruptedStatus;
    const std::string failure = "replacing story " + std::to_string(*slot) + " failed at step " + texts.step +
                                (texts.message.empty() ? std::string() : ": " + texts.message);
    if (!now.landed) return cli::Fail(failure + "; " + cli::Describe(now, *slot));
    std::fprintf(stderr, "taledeck: note: %s, but the story is on the player\n", failure.c_str());
  }
  ReleaseStoryTable();
  if (endChange()) return plat::kInterruptedStatus;
  if (texts.message == "DelectMusic : index does not exist")
    std::fprintf(stderr, "taledeck: note: %s (the player holds fewer stories; the story was added at the end)\n",
                 texts.message.c_str());
  else if (!texts.message.empty())
    std::fprintf(stderr, "taledeck: note: %s\n", texts.message.c_str());
  std::printf("story %u replaced with %s\n", *slot, file.c_str());
  return 0;
}

int Export(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"force"}, {"position"});
  if (!p.ok()) return cli::UsageError("export", p.error());
  std::uint32_t position = 0;
  std::string what;
  if (auto pos = p.Value("position")) {
    auto v = cli::ParseInt(*pos);
    if (!v || *v < 0 || *v > 0xFFFF) return cli::UsageError("export", "--position must be a table position");
    if (p.Positional().size() != 1) return cli::UsageError("export", "needs FILE (and no SLOT with --position)");
    position = static_cast<std::uint32_t>(*v);
    what = "position " + std::to_string(position);
  } else {
    if (p.Positional().size() != 2) return cli::UsageError("export", "needs SLOT and FILE");
    const auto slot = cli::ParseSlot(p.Positional()[0]);
    if (!slot) return cli::UsageError("export", "SLOT must be a number from 1 to 64");
    position = cli::SlotPosition(*slot);
    what = "slot " + std::to_string(*slot);
  }
  const std::string& out = p.Positional().back();
  if (plat::FileExists(out) && !p.Has("force")) return cli::Fail(out + " exists; --force replaces it");

  std::array<std::uint8_t, 16> scratch{};
  if ((HVC208_FAT_CheckDevice(scratch.data()) & 0xFF) == 0) return cli::Fail("no player attached");
  HVC208_FAT_HANDLE fat = HVC208_FAT_OpenFAT(0, kFlashKinds, kFlashKindCount, kDataStart, kClusterSize);
  if (!fat) return cli::Fail("the player's file table could not be opened");
  struct Closer {
    HVC208_FAT_HANDLE h;
    FileInfo* list = nullptr;
    ~Closer() {
      if (list) HVC208_FAT_FreeFileInfo(h, list);
      HVC208_FAT_CloseFAT(h);
    }
  } closer{fat};

  FlashInfo info{};
  if (HVC208_FAT_GetFlashInfo(fat, &info) != 0 || info.dataAreaSize == 0)
    return cli::Fail("the player's flash chip was not recognised");
  if (HVC208_FAT_GetFileInfo(fat, &closer.list) != 0) return cli::Fail("the player's story list could not be read");
  FileInfo* r = closer.list;
  for (std::uint32_t pos = 0; r && pos < position; ++pos) r = r->next;
  if (!r) return cli::Fail("the player holds no story in " + what);

  std::vector<std::uint8_t> data(r->size);
  std::uint32_t length = r->size;
  {
    cli::ProgressBar bar("reading the story in " + what);
    g_readBar = &bar;
    const std::uint32_t read = HVC208_FAT_ReadFileData(fat, r->file, data.data(), &length, ReadProgress);
    g_readBar = nullptr;
    if (read != 0) return cli::Fail("reading the story in " + what + " from the player failed");
  }
  const std::string temp = plat::SiblingTempPath(out);
  plat::RemoveOnFailure cleanup(temp);
  if (!plat::WriteWholeFile(temp, data.data(), length) || !plat::RenameFile(temp, out))
    return cli::Fail("cannot write " + out);
  cleanup.Release();
  std::printf("story in %s (%s, %u bytes) written to %s\n", what.c_str(), cli::StoryName(*r).c_str(), length, out.c_str());
  return 0;
}

// Rates that the ORLA encoder reads.
constexpr int kOrlaInputRates[] = {8000, 10000, 12000, 14000, 16000};
constexpr int kOrlaRates[] = {16, 20, 24, 28, 32};

// The source as the encoder takes it: 16-bit PCM WAV (mono at an ORLA
// rate for ORLA). Anything else is decoded to a temporary file first.
class EncoderInput {
 public:
  ~EncoderInput() {
    if (!temp_.empty()) plat::RemoveFile(temp_);
  }
  std::string Prepare(const std::string& source, const std::string& dest, bool orla, std::string* error) {
    std::string kindError;
    const cli::FileKindInfo kind = cli::RecogniseFile(source, &kindError);
    if (!kindError.empty()) {
      *error = kindError;
      return {};
    }
    if (kind.kind == cli::FileKind::kEmpty) {
      *error = source + " is empty";
      return {};
    }
    if (!cli::AudioInputAvailable()) return source;
    const auto facts = cli::ProbeAudio(source, error);
    if (!facts) return {};
    int rate = facts->sampleRate;
    int channels = 0;
    if (orla) {
      rate = cli::NearestRate(rate, kOrlaInputRates, static_cast<int>(std::size(kOrlaInputRates)));
      channels = 1;
      if (rate != facts->sampleRate)
        cli::Note("ORLA reads 8000 to 16000 Hz: the input's " + std::to_string(facts->sampleRate) +
                  " Hz is brought to " + std::to_string(rate) + " Hz");
    }
    if (kind.kind == cli::FileKind::kPcmWav && rate == facts->sampleRate && (!orla || facts->channels == 1))
      return source;
    temp_ = plat::SiblingTempPath(dest);
    if (!cli::DecodeAudio(source, temp_, rate, channels, "reading " + source, error)) return {};
    return temp_;
  }

 private:
  std::string temp_;
};

int Convert(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {"codec", "rate"});
  if (!p.ok()) return cli::UsageError("convert", p.error());
  if (p.Positional().size() != 2) return cli::UsageError("convert", "needs SOURCE and DEST");
  const std::string codec = p.Value("codec").value_or("orla");
  int32_t type;
  int32_t rate;
  if (codec == "orla") {
    type = TALEDECK_CODEC_ORLA;
    rate = 24;
  } else if (codec == "quarn") {
    type = TALEDECK_CODEC_QUARN;
    rate = 64;
  } else if (codec == "brisk") {
    type = TALEDECK_CODEC_BRISK;
    rate = 0;
  } else {
    return cli::UsageError("convert", "--codec must be orla, quarn or brisk");
  }
  if (auto r = p.Value("rate")) {
    auto v = cli::ParseInt(*r);
    if (!v || *v < 0 || *v > 100000) return cli::UsageError("convert", "--rate must be a number of kbit/s");
    rate = static_cast<int32_t>(*v);
    if (type == TALEDECK_CODEC_BRISK) cli::Note("--rate is not used by brisk (IMA ADPCM has a fixed rate)");
    if (type == TALEDECK_CODEC_ORLA && std::find(std::begin(kOrlaRates), std::end(kOrlaRates), rate) == std::end(kOrlaRates)) {
      cli::Note("ORLA takes 16, 20, 24, 28 or 32 kbit/s: --rate " + std::to_string(rate) + " gives 16 kbit/s");
      rate = 16;
    }
  }
  const std::string& source = p.Positional()[0];
  const std::string& dest = p.Positional()[1];
  if (!plat::FileExists(source)) return cli::Fail("cannot read " + source);
  EncoderInput input;
  std::string error;
  const std::string encoderSource = input.Prepare(source, dest, type == TALEDECK_CODEC_ORLA, &error);
  if (encoderSource.empty()) return cli::Fail(error);

  std::vector<TDWCHAR> message(TALEDECK_STATUS_CHARS), step(TALEDECK_STATUS_CHARS);
  const bool ok = convert_wav(cli::HostPath(encoderSource).c_str(), cli::HostPath(dest).c_str(), type, rate,
                              message.data(), step.data()) != 0;
  const cli::StatusTexts texts = cli::ConversionStatusTexts();
  if (!ok) {
    // The message is the library's last one, which may concern another
    // encoder than the one chosen.
    return cli::Fail("converting " + source + " with " + codec + " failed at step " + texts.step +
                     (texts.message.empty() ? std::string(": the encoder refused the input or is missing")
                                            : "; last library message: " + texts.message));
  }
#if TD_HAVE_HVXQUARNDEC
  if (type == TALEDECK_CODEC_QUARN && Quarn_OpenAudioFile(dest.c_str()) == 1) {
    std::int32_t sampleRate = 0, kbps = 0, channels = 0;
    Quarn_GetMRCFormat(&sampleRate, &kbps, &channels);
    if (kbps != rate)
      cli::Note("Quarn at " + std::to_string(sampleRate) + " Hz takes " + std::to_string(kbps) + " kbit/s, not " +
                std::to_string(rate));
    rate = kbps;
  }
  Quarn_CloseAudioFile();
#endif
  const std::int64_t bytes = plat::FileSize(dest).value_or(0);
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("output", dest).Add("codec", codec).Add("bytes", bytes);
    if (type == TALEDECK_CODEC_BRISK)
      j.AddNull("bit_rate_kbps");
    else
      j.Add("bit_rate_kbps", rate);
    j.Print();
  } else {
    std::printf("%s written (%s%s, %lld bytes)\n", dest.c_str(), codec.c_str(),
                type == TALEDECK_CODEC_BRISK ? "" : (" " + std::to_string(rate) + " kbit/s").c_str(),
                static_cast<long long>(bytes));
  }
  return 0;
}

cli::Registrar status{{"status", "[--json]", "Show whether the player is attached, its chip, space and battery",
                       "Exits with status 1 when no player is attached.", Status}};
cli::Registrar list{{"list", "[--json]", "List the player's stories with their slots, names and sizes",
                     "Story slots 1 to 64 are table positions 30 to 93; the first 30 entries have no slot.\n"
                     "Sizes are as the player's table holds them (whole 1024-byte clusters).",
                     List}};
cli::Registrar replace{{"replace", "SLOT FILE", "Put FILE into story slot SLOT (1-64)",
                        "The file's bytes go to the player unchanged (convert audio first). A copy named after\n"
                        "the story title with \".mrc\" is left in the current directory. A slot beyond the last\n"
                        "story appends the story at the end.",
                        Replace}};
cli::Registrar exportStory{{"export", "SLOT FILE | --position N FILE [--force]",
                            "Read the story in SLOT (or at table position N) back from the player into FILE",
                            "The file holds the story's whole clusters: a story whose length is not a multiple\n"
                            "of 1024 bytes comes back padded with 0xFF bytes. An existing FILE is kept unless\n"
                            "--force is given.",
                            Export}};
cli::Registrar convert{{"convert", "SOURCE DEST [--codec orla|quarn|brisk] [--rate N] [--json]",
                        "Convert an audio file for the player",
                        "SOURCE is any audio file FFmpeg reads; it is decoded to 16-bit PCM first (for ORLA\n"
                        "mono at the nearest of 8000-16000 Hz). A rate that the encoder moves or does not use\n"
                        "is named on standard error.\n"
                        "--codec  orla (default), quarn or brisk\n"
                        "--rate   kbit/s: orla 16, 20, 24 (default), 28 or 32; quarn default 64\n"
                        "--json   print the result as JSON",
                        Convert}};

}  // namespace

#endif
