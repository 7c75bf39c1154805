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
#include "cli/args.h"
#include "cli/command.h"
#include "cli/encode_progress.h"
#include "cli/file_kind.h"
#include "cli/json_writer.h"
#include "cli/player_readback.h"
#include "cli/size_estimate.h"
#include "cli/story_audio.h"
#include "cli/story_data.h"
#include "cli/story_place.h"
#include "cli/story_slots.h"
#include "cli/story_table_close.h"
#include "cli/story_table_edit.h"
#include "cli/story_texts.h"
#include "cli/table_health.h"
#include "cli/title.h"
#include "cli/util.h"
#include "cli/work_folder.h"
#include "hvc208fat/hvc208fat.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/system.h"
#include "platform/text.h"
#include "taledeck/taledeck.h"
#include "taledeck/taledeck_layout.h"
#if TD_HAVE_HVXQUARNDEC
#include "hvxquarndec/hvxquarndec.h"
#endif

namespace {

// Offset at which story data begins. The total from open_fat leaves this part out, so Status adds
// it to get the capacity.
constexpr std::uint32_t kDataStart = TALEDECK_DATA_START;
constexpr std::int32_t kFlashKindCount = TALEDECK_FLASH_KIND_COUNT;
constexpr const FlashKind* kFlashKinds = TaleDeckFlashKinds;

using cli::ReleaseStoryTable;

// The exact count comes first and the rounded unit after it, so 1536 gives "1536 bytes (1.5 KiB)".
// Below 1024 the count stands alone.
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

// ---- commands ---------------------------------------------------------------

std::string ChipName() {
  // Being static, the module is loaded on the first call and stays loaded, so the function looked
  // up in it remains callable.
  static plat::Module fwport = plat::Module::LoadBesideLoaded("Fwport.dll");
  using GetIdFn = std::uint32_t(TD_CALL*)(std::uint8_t*, std::uint32_t);
  auto getId = reinterpret_cast<GetIdFn>(fwport.Symbol("NORFW_GetID"));
  std::array<std::uint8_t, 4> id{};
  // A missing function or a zero result ends in plain "unknown" and not in an error, so Status can
  // still report the rest.
  if (!getId || getId(id.data(), 4) == 0) return "unknown";
  char hex[16];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", id[0], id[1], id[2], id[3]);
  // The search starts at 1, so entry 0 of the table is never matched. All four ID bytes must
  // agree; if none do, the ID is still shown in hex beside "unknown".
  for (std::int32_t i = 1; i < kFlashKindCount; ++i)
    if (std::memcmp(kFlashKinds[i].jedecId, id.data(), 4) == 0) return std::string(kFlashKinds[i].name) + " (" + hex + ")";
  return std::string("unknown (") + hex + ")";
}

// The checks run from the outside in: image, device, chip, table, then space. With --json, the
// refusals for a missing player and a damaged table print an object too, and still exit through
// cli::Fail.
int Status(const cli::Options&, const cli::Args& p) {
  const bool json = p.Has("json");
  const cli::ImageCheck image = cli::CheckImage(false);
  // check_device is not called when the image check has failed. The message below depends on the
  // same test, so an image problem is not reported as a missing player.
  if (!image.ok() || check_device() != TALEDECK_OK) {
    if (json) cli::JsonObject().Add("attached", false).Print();
    return cli::Fail(image.ok() ? "no player attached" : image.error);
  }
  const std::string chip = ChipName();
  // A table that is no valid one is not shown as an empty player.
  if (const auto damaged = cli::DamagedTableLine()) {
    if (json) cli::JsonObject().Add("attached", true).Add("chip", chip).Add("table", "damaged").Add("problem", *damaged).Print();
    return cli::Fail(*damaged);
  }
  std::uint32_t total = 0, used = 0;
  FileInfo* first = nullptr;
  const int32_t opened = open_fat(&total, &used, &first);
  int32_t level = 0;
  // Only whether the battery answers is used; the level itself is not shown.
  const bool battery = get_battery_value(&level) != 0;
  int stories = 0;
  // Empty entries just hold a position so that later stories keep their slots, so they are left
  // out of the count.
  for (FileInfo* r = first; r; r = r->next)
    if (!cli::IsEmptyEntry(cli::StoryName(*r), r->size)) ++stories;
  // The table is released before the result of open_fat is looked at, so the failure path releases
  // it too. The records behind first must not be used after this.
  ReleaseStoryTable();
  if (opened != TALEDECK_OK) return cli::Fail(cli::OpenFailureText(opened));
  // total is widened before the addition, so the sum cannot wrap at 32 bits.
  const std::uint64_t capacity = std::uint64_t{total} + kDataStart;
  // Both values are unsigned: without the comparison, a used value above total would wrap to a
  // huge free space.
  const std::uint32_t free = total > used ? total - used : 0;
  if (json) {
    cli::JsonObject j;
    j.Add("attached", true).Add("chip", chip).Add("table", "ok").Add("capacity", capacity).Add("total", total);
    j.Add("used", used).Add("free", free).Add("stories", stories).Add("battery", battery);
    j.Print();
    return 0;
  }
  cli::Printf("player:   attached\n");
  cli::Printf("chip:     %s\n", chip.c_str());
  cli::Printf("capacity: %s\n", Bytes(capacity).c_str());
  cli::Printf("stories:  %s usable, %s used, %s free, %d stor%s\n", Bytes(total).c_str(), Bytes(used).c_str(),
              Bytes(free).c_str(), stories, stories == 1 ? "y" : "ies");
  cli::Printf("battery:  %s\n", battery ? "answers (ok)" : "no answer");
  return 0;
}

// The player must be usable and its table valid before a command reads it;
// the exit status when not.
std::optional<int> RefuseUnreadablePlayer(bool change) {
  // An empty result means the command may go on; otherwise the message is already out and the
  // caller returns the status it gets. The image check covers reads and changes alike, the table
  // check below only reads.
  if (const cli::ImageCheck image = cli::CheckImage(change); !image.ok()) return cli::Fail(image.error);
  if (change) return std::nullopt;  // the safety net judges the table of a change
  if (const auto damaged = cli::DamagedTableLine()) return cli::Fail(*damaged);
  return std::nullopt;
}

// The player is read twice: first the table for names and sizes, then the stories' bytes for
// codec, rate and duration. The two results are joined by position, so both must keep the table's
// order.
int List(const cli::Options&, const cli::Args& p) {
  if (auto refused = RefuseUnreadablePlayer(false)) return *refused;
  const bool all = p.Has("all");
  std::uint32_t total = 0, used = 0;
  FileInfo* first = nullptr;
  const int32_t opened = open_fat(&total, &used, &first);
  if (opened != TALEDECK_OK) {
    ReleaseStoryTable();
    return cli::Fail(cli::OpenFailureText(opened));
  }
  // Names as the story library lists them, formats from each story's bytes.
  std::vector<std::pair<std::string, std::uint32_t>> names;
  // Names and sizes are copied out because the records are gone after the release below. Empty
  // entries are copied too, which makes the index in names the table position.
  for (FileInfo* r = first; r; r = r->next) names.emplace_back(cli::StoryName(*r), r->size);
  ReleaseStoryTable();
  std::string error;
  std::optional<std::vector<cli::StoryData>> stories;
  {
    // The inner scope ends the progress bar before an error or the listing is printed.
    cli::ProgressBar bar("reading the stories");
    stories = cli::ReadStories(std::nullopt, &bar, &error);
  }
  if (!stories) return cli::Fail(error);
  const std::uint32_t free = total > used ? total - used : 0;
  std::vector<cli::JsonObject> rows;
  std::string text = "slot  pos  name            size      codec  kbit/s  duration\n";
  std::size_t shown = 0;
  for (std::uint32_t pos = 0; pos < names.size(); ++pos) {
    const bool empty = cli::IsEmptyEntry(names[pos].first, names[pos].second);
    // Skipping a row does not renumber the others, since pos counts over the full table. A story
    // at position 31 stays in slot 2 even when position 30 is empty.
    if (empty && !all) continue;
    ++shown;
    // Zero means that the position has no slot, as with the first 30 entries. It is shown as null
    // in JSON and as a dash in the text.
    const std::uint32_t slot = cli::SlotAt(pos);
    // The stories come from a separate read, so the index is checked against its length. A
    // position beyond it gets the codec "other" with no rate or duration.
    const cli::StoryAudio a =
        pos < stories->size() ? cli::DescribeStory((*stories)[pos].bytes) : cli::StoryAudio{"other", {}, {}, {}};
    cli::JsonObject j;
    j.Add("position", pos);
    if (slot)
      j.Add("slot", slot);
    else
      j.AddNull("slot");
    j.Add("title", names[pos].first).Add("size", names[pos].second).Add("codec", a.codec);
    j.AddOptional("bit_rate_kbps", a.kbps);
    if (a.seconds)
      j.AddFixed("seconds", *a.seconds, 3);
    else
      j.AddNull("seconds");
    j.Add("empty", empty);
    rows.push_back(std::move(j));
    char line[256];
    char seconds[32] = "-";
    // Minutes, then seconds padded to two digits with one decimal: 125.5 seconds gives 125 / 60 =
    // 2 minutes and 125.5 - 120 = 5.5, printed as 2:05.5. An unknown duration leaves the dash.
    if (a.seconds) std::snprintf(seconds, sizeof seconds, "%d:%04.1f", static_cast<int>(*a.seconds) / 60,
                                 *a.seconds - 60 * (static_cast<int>(*a.seconds) / 60));
    // Names are padded by the columns they take, not by their bytes.
    std::snprintf(line, sizeof line, "%4s  %3u  %s  %-8u  %-5s  %6s  %8s\n", slot ? std::to_string(slot).c_str() : "-",
                  pos, cli::PadToWidth(names[pos].first, cli::kTitleUnits).c_str(), names[pos].second, a.codec.c_str(),
                  a.kbps ? std::to_string(*a.kbps).c_str() : "-", seconds);
    text += line;
  }
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("total", total).Add("used", used).Add("free", free).AddArray("stories", rows);
    j.Print();
    return 0;
  }
  // shown counts the printed rows, so a table of nothing but empty entries also says this unless
  // --all is given.
  if (shown == 0) text += "(no stories)\n";
  text += "used " + Bytes(used) + " of " + Bytes(total) + ", free " + Bytes(free) + "\n";
  plat::WriteText(stdout, text);
  return 0;
}

// What can be refused cheaply comes first: arguments, then the input file, then the player.
// PlaceStory is reached only after a private work folder has been entered.
int Replace(const cli::Options&, const cli::Args& p) {
  // The 1 stands for the one argument beside the entry, FILE, so e.rest[0] may be read once
  // e.error is known to be empty.
  const cli::EntryArg e = cli::ParseEntryArg(p, 1);
  if (!e.error.empty()) return cli::UsageError("replace", e.error);
  const std::string& file = e.rest[0];
  if (auto problem = cli::InputFileProblem(file)) return cli::Fail(*problem);
  if (auto refused = RefuseUnreadablePlayer(true)) return *refused;
  std::error_code ec;
  // The path must be made absolute before the change of folder below; a relative FILE would
  // otherwise be looked up inside the work folder.
  const std::string full = cli::PathText(std::filesystem::absolute(cli::FsPath(file), ec));
  if (ec) return cli::Fail("cannot read " + file + ": " + ec.message());
  // The story library stages its copy in the current folder: a private one.
  cli::WorkFolder work("replace");
  if (work.path().empty()) return cli::Fail(work.error());
  cli::TableEdit edit;
  {
    // The inner scope limits the stay in the work folder to the call of PlaceStory and ends before
    // work itself is destroyed.
    cli::ScopedChdir inWork(work.path());
    if (!inWork.ok()) return cli::Fail("cannot enter a work folder in the temporary folder " + cli::TempFolderText());
    // The title is the file name without folder and extension: tales/fox.orl becomes fox.
    edit = cli::PlaceStory("replace", e.position, full, cli::PathText(cli::FsPath(file).stem()),
                           "writing " + cli::PlaceText(e.position));
  }
  if (!edit.ok()) {
    // The status of cli::Fail is dropped on purpose: an interrupted change reports its own status,
    // any other failure 1.
    cli::Fail(edit.error);
    return cli::InterruptedStatus(edit).value_or(1);
  }
  const auto replaced = cli::ReplacedStory(edit, e.position);
  if (p.Has("json")) {
    cli::JsonObject j = cli::ChangesJson(edit);
    j.Add("file", file);
    if (replaced)
      j.Add("replaced", *replaced);
    else
      j.AddNull("replaced");
    j.Print();
  } else {
    // The story that stood at this position has its own line below, so its removal is taken out of
    // a copy of the changes; otherwise it would be reported twice. The copy leaves edit whole for
    // the exit status.
    cli::TableEdit others = edit;
    std::erase_if(others.changes, [&](const cli::EntryChange& c) { return !c.empty && c.from == e.position && !c.to; });
    for (const auto& line : cli::DescribeChanges(others)) cli::Printf("%s\n", line.c_str());
    if (replaced) cli::Printf("%s\n", cli::ReplacedLine(*replaced, e.position).c_str());
  }
  // A change that succeeded may still have been interrupted, and then the exit status says so even
  // though the result was printed.
  return cli::InterruptedStatus(edit).value_or(0);
}

// The story is written to a temporary file beside OUT and renamed at the end, so a failed read,
// decode or write leaves an existing OUT as it was.
int Export(const cli::Options&, const cli::Args& p) {
  const cli::EntryArg e = cli::ParseEntryArg(p, 1);
  if (!e.error.empty()) return cli::UsageError("export", e.error);
  const std::string& out = e.rest[0];
  // Tested before the player is touched, so that a refusal does not cost the time of reading the
  // story.
  if (plat::FileExists(out) && !p.Has("force")) return cli::Fail(out + " exists; --force replaces it");
  if (auto refused = RefuseUnreadablePlayer(false)) return *refused;
  const std::string what = cli::PlaceText(e.position);
  std::string error;
  std::optional<std::vector<cli::StoryData>> read;
  {
    cli::ProgressBar bar("reading the story in " + what);
    read = cli::ReadStories(e.position, &bar, &error);
  }
  if (!read) return cli::Fail(error);
  // ReadStories was asked for one position, so the first element is that story.
  const cli::StoryData& story = read->front();
  if (cli::IsEmptyEntry(story.name, story.bytes.size()))
    return cli::Fail("the player holds no story at " + what + " (an empty entry)");
  const cli::StoryAudio audio = cli::DescribeStory(story.bytes);
  const std::string temp = plat::SiblingTempPath(out);
  // Covers each early return below: the temporary file is removed unless Release is called.
  plat::TempFile cleanup(temp);
  // The file is written beside OUT under another name: messages name OUT.
  const auto cannotWrite = [&](std::string text) {
    // The search goes on behind the inserted name. OUT itself is not searched again, so the loop
    // ends whatever the two names contain.
    for (auto at = text.find(temp); at != std::string::npos; at = text.find(temp, at + out.size()))
      text.replace(at, temp.size(), out);
    // A text with no ": " after "cannot write" gives no reason yet, so WriteProbe is asked for
    // one.
    if (text.rfind("cannot write ", 0) == 0 && text.find(": ") == std::string::npos)
      if (const auto reason = plat::WriteProbe(out)) text += ": " + *reason;
    return cli::Fail(text);
  };
  if (p.Has("wav")) {
    // A value from DecodeStory is the error text; an empty optional means the WAV file was
    // written.
    if (auto failed = cli::DecodeStory(story.bytes, temp)) return cannotWrite(*failed);
  } else if (!plat::WriteWholeFile(temp, story.bytes.data(), story.bytes.size())) {
    return cli::Fail("cannot write " + out + ": " + plat::LastErrorText());
  }
  if (!plat::RenameFile(temp, out)) return cannotWrite("cannot write " + out);
  // After the rename nothing is left under the temporary name, so the clean-up is called off.
  cleanup.Release();
  // The size is taken from the finished file, because with --wav it differs from the length of the
  // story's bytes.
  const std::int64_t bytes = plat::FileSize(out).value_or(0);
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("position", e.position);
    if (cli::SlotAt(e.position))
      j.Add("slot", cli::SlotAt(e.position));
    else
      j.AddNull("slot");
    j.Add("title", story.name).Add("codec", audio.codec).Add("output", out).Add("wav", p.Has("wav")).Add("bytes", bytes);
    j.Print();
    return 0;
  }
  cli::Printf("story in %s (\"%s\", %s) written to %s%s, %lld bytes\n", what.c_str(), story.name.c_str(),
              audio.codec.c_str(), out.c_str(), p.Has("wav") ? " as WAV" : "", static_cast<long long>(bytes));
  return 0;
}

// Rates that the ORLA encoder reads.
constexpr int kOrlaInputRates[] = {8000, 10000, 12000, 14000, 16000};
// The --rate values in kbit/s that Convert accepts for ORLA; its default of 24 is one of them.
constexpr int kOrlaRates[] = {16, 20, 24, 28, 32};

// The source as the encoder takes it: 16-bit PCM WAV at a rate the path
// takes (ORLA: mono at an ORLA rate; Quarn: its stream's rate; Brisk:
// mono). Anything else is decoded to a temporary file first.
class EncoderInput {
 public:
  // Returns the path the encoder is to open: the source itself, a decoded temporary file, or an
  // empty string with *error set. The temporary file belongs to this object, which must therefore
  // live until the encoder is done.
  std::string Prepare(const std::string& source, const std::string& dest, int32_t type, std::string* error) {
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
    // Without audio input the source is passed on unprobed. Rate 0 and a negative duration then
    // stay in place, and Convert skips the rate note and the size estimate.
    if (!cli::AudioInputAvailable()) return source;
    const auto facts = cli::ProbeAudio(source, error);
    if (!facts) return {};
    seconds_ = facts->seconds;
    int rate = facts->sampleRate;
    // Here 0 means that the channel count stays as it is. Six channels become 2, while mono and
    // stereo give 0; the codec branches below may still ask for mono.
    int channels = facts->channels > 2 ? 2 : 0;
    if (type == TALEDECK_CODEC_ORLA) {
      // A source at 44100 Hz, for instance, goes to 16000, the nearest rate in the list. The note
      // tells the user that the rate was moved.
      rate = cli::NearestRate(rate, kOrlaInputRates, static_cast<int>(std::size(kOrlaInputRates)));
      channels = 1;
      if (const std::string n = cli::RateMoveNote("ORLA reads 8000 to 16000 Hz", facts->sampleRate, rate); !n.empty())
        cli::Note(n);
    } else if (type == TALEDECK_CODEC_QUARN) {
      rate = cli::QuarnStreamRate(rate);
      if (const std::string n = cli::RateMoveNote("Quarn streams run at 16000 to 48000 Hz", facts->sampleRate, rate);
          !n.empty())
        cli::Note(n);
    } else if (facts->channels > 1) {
      channels = 1;  // Brisk stories are mono
    }
    // Rate and channels are recorded before the early return, since Convert needs them whether or
    // not the source is decoded.
    rate_ = rate;
    channels_ = channels ? channels : facts->channels;
    // A 16-bit WAV file that the encoder takes as it is (the Quarn and
    // Brisk encoders mix stereo themselves).
    if (kind.kind == cli::FileKind::kPcmWav && rate == facts->sampleRate && facts->channels <= 2 &&
        (type != TALEDECK_CODEC_ORLA || facts->channels == 1))
      return source;
    // The encoders choose their reader by the extension.
    temp_.emplace(plat::SiblingTempPath(dest) + ".wav");
    const auto decoded = cli::DecodeAudio(source, temp_->path(), rate, channels, "reading " + source, error);
    if (!decoded) return {};
    // The duration of the decoded audio replaces the probed one, as it describes the file the
    // encoder really gets.
    seconds_ = decoded->seconds;
    return temp_->path();
  }
  // What the encoder gets; 0 and < 0 when unknown.
  int rate() const { return rate_; }
  int channels() const { return channels_; }
  double seconds() const { return seconds_; }

 private:
  // Filled only when the source has to be decoded, and removed together with this object.
  std::optional<plat::TempFile> temp_;
  int rate_ = 0, channels_ = 0;
  double seconds_ = -1;
};

// The codec sets the library's type, the default rate and the estimator's own codec value; these
// three must stay in step. The source is then prepared, encoded under a progress bar, and the
// result reported from the file written.
int Convert(const cli::Options&, const cli::Args& p) {
  const std::string codec = p.Value("codec").value_or("orla");  // one of the declared three
  int32_t type;
  int32_t rate;
  cli::StoryCodec shape;
  if (codec == "orla") {
    type = TALEDECK_CODEC_ORLA;
    rate = 24;
    shape = cli::StoryCodec::kOrla;
  } else if (codec == "quarn") {
    type = TALEDECK_CODEC_QUARN;
    rate = 64;
    shape = cli::StoryCodec::kQuarn;
  } else {
    type = TALEDECK_CODEC_BRISK;
    rate = 0;
    shape = cli::StoryCodec::kBrisk;
  }
  // The same rules as put's.
  if (const auto v = p.Int("rate")) {
    // ORLA takes just the listed rates, so 22 is a usage error. A Quarn rate is passed on without
    // a list here, and for Brisk the option earns a note and rate stays 0.
    if (type == TALEDECK_CODEC_ORLA && std::find(std::begin(kOrlaRates), std::end(kOrlaRates), *v) == std::end(kOrlaRates))
      return cli::UsageError("convert", "ORLA takes --rate 16, 20, 24, 28 or 32");
    if (type == TALEDECK_CODEC_BRISK)
      cli::Note("--rate is not used by brisk (IMA ADPCM has a fixed rate)");
    else
      rate = static_cast<int32_t>(*v);
  }
  const std::string& source = p.Positional()[0];
  const std::string& dest = p.Positional()[1];
  if (!plat::FileExists(source)) return cli::Fail("cannot read " + source);
  EncoderInput input;
  std::string error;
  const std::string encoderSource = input.Prepare(source, dest, type, &error);
  if (encoderSource.empty()) return cli::Fail(error);
  // A rate of 0 means the source was not probed, and the note could not be worked out.
  if (type == TALEDECK_CODEC_QUARN && input.rate() > 0)
    if (const std::string n = cli::QuarnRateNote(rate, input.rate(), input.channels()); !n.empty()) cli::Note(n);

  // convert_wav needs both buffers to write its texts to. The failure message below is built from
  // ConversionStatusTexts and not from them.
  std::vector<TDWCHAR> message(TALEDECK_STATUS_CHARS), step(TALEDECK_STATUS_CHARS);
  bool ok;
  {
    cli::ProgressBar bar("encoding " + source);
    // Zero stands for no estimate and remains when duration or rate is unknown.
    std::uint64_t expected = 0;
    if (input.seconds() > 0 && input.rate() > 0)
      expected = cli::EstimateStory({shape, input.seconds(), input.rate(), input.channels(), rate}).bytes;
    {
      // The watch lives in its own scope, so it is gone before the bar is set to full and cannot
      // move it afterwards.
      const cli::OutputWatch watch(bar, dest, expected, 0.0, 1.0);
      ok = convert_wav(cli::HostPath(encoderSource).c_str(), cli::HostPath(dest).c_str(), type, rate, message.data(),
                       step.data()) != 0;
    }
    if (ok) bar.Update(1.0);
  }
  const cli::StatusTexts texts = cli::ConversionStatusTexts();
  // Paths are looked at only after a failure. When the encoder's input path is the unusable one,
  // the user's source is named, since the path may be that of a temporary file.
  if (!ok && (!cli::CodecPath(encoderSource) || !cli::CodecPath(dest))) return cli::FailCodecPath(cli::CodecPath(encoderSource) ? dest : source);
  if (!ok) {
    // The message is the library's last one, which may concern another
    // encoder than the one chosen.
    const std::string reason = cli::WriteFailureReason(dest);
    // The most specific reason wins: a problem with writing DEST, then the library's last message,
    // then a general sentence.
    return cli::Fail("converting " + source + " with " + codec + " failed at step " + texts.step +
                     (!reason.empty()           ? reason
                      : texts.message.empty() ? std::string(": the encoder refused the input or is missing")
                                              : "; last library message: " + texts.message));
  }
#if TD_HAVE_HVXQUARNDEC
  // The rate the stream took, as it says itself.
  if (type == TALEDECK_CODEC_QUARN && Quarn_OpenAudioFile(cli::CodecPath(dest).value_or("").c_str()) == 1) {
    std::int32_t sampleRate = 0, kbps = 0, channels = 0;
    Quarn_GetMRCFormat(&sampleRate, &kbps, &channels);
    // The bit rate reported from here on is the stream's own, which may differ from the one asked
    // for.
    rate = kbps;
  }
  Quarn_CloseAudioFile();
#endif
  const std::int64_t bytes = plat::FileSize(dest).value_or(0);
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("output", dest).Add("codec", codec).Add("bytes", bytes);
    // Brisk has no selectable rate and rate is 0 there, so null is given instead of a misleading
    // number.
    if (type == TALEDECK_CODEC_BRISK)
      j.AddNull("bit_rate_kbps");
    else
      j.Add("bit_rate_kbps", rate);
    j.Print();
  } else {
    cli::Printf("%s written (%s%s, %lld bytes)\n", dest.c_str(), codec.c_str(),
                type == TALEDECK_CODEC_BRISK ? "" : (" " + std::to_string(rate) + " kbit/s").c_str(),
                static_cast<long long>(bytes));
  }
  return 0;
}

cli::Registrar status{{"status", "Show whether the player is attached, its chip, space and battery",
                       "Stories are counted without the empty entries that keep the slots. Exits with status\n"
                       "1 when no player is attached or its file table is damaged (as 'taledeck flash check'\n"
                       "says).",
                       [](CLI::App& app) { cli::JsonFlag(app); }, Status, cli::Access::kRead}};
cli::Registrar list{{"list", "List the player's stories: slots, titles, sizes, codecs, bit rates, durations",
                     "Story slots 1 to 64 are table positions 30 to 93; the first 30 entries have no slot.\n"
                     "Sizes are as the player's table holds them (whole 1024-byte clusters). Codec, bit\n"
                     "rate and duration are read from each story's own header (the whole story is read).",
                     [](CLI::App& app) {
                       cli::Flag(app, "--all", "also the empty entries, kept so that every story keeps its slot");
                       cli::JsonFlag(app);
                     },
                     List, cli::Access::kRead}};
cli::Registrar replace{{"replace", "Put FILE into story slot SLOT (1-64)",
                        "The file's bytes go to the player unchanged (convert audio first); the story is\n"
                        "named after FILE without its extension. A short table is filled with empty entries up\n"
                        "to the slot. --position N (0 to 29) writes an entry below slot 1 through the file table.\n"
                        "Nothing is written to the current folder.",
                        [](CLI::App& app) {
                          // Must agree with ParseEntryArg in Replace, which expects the entry and
                          // one more argument.
                          cli::DeclareEntry(app, "FILE");
                          cli::JsonFlag(app);
                        },
                        Replace, cli::Access::kChange}};
cli::Registrar exportStory{{"export",
                            "Read the story in SLOT (or at table position N) back from the player into FILE",
                            "The file holds the story's whole clusters: a story whose length is not a multiple\n"
                            "of 1024 bytes comes back padded with 0xFF bytes. An existing FILE is kept unless\n"
                            "--force is given.",
                            [](CLI::App& app) {
                              cli::DeclareEntry(app, "FILE", 0xFFFF);
                              cli::Flag(app, "--wav", "decode the story (ORLA, Quarn or Brisk) to a 16-bit PCM WAV file");
                              cli::Flag(app, "--force", "replace an existing FILE");
                              cli::JsonFlag(app);
                            },
                            Export, cli::Access::kRead}};
// Registered without an access value, unlike the other commands here: Convert works on files and
// does not open the player.
cli::Registrar convert{{"convert",
                        "Convert an audio file for the player",
                        "SOURCE is any audio file FFmpeg reads; it is decoded to 16-bit PCM first (for ORLA\n"
                        "mono at the nearest of 8000-16000 Hz, for Quarn at the nearest of 16000, 22050, 24000,\n"
                        "32000, 44100 and 48000 Hz, for Brisk mono). A rate that the path moves or does not use\n"
                        "is named on standard error.",
                        [](CLI::App& app) {
                          // The order of these two declarations matters, because Convert reads
                          // SOURCE and DEST by index.
                          cli::Positional(app, "SOURCE", "");
                          cli::Positional(app, "DEST", "");
                          cli::DeclareCodec(app, false);
                          cli::JsonFlag(app);
                        },
                        Convert}};

}  // namespace

#endif
