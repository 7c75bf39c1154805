// taledeck sync FOLDER: the player's stories follow a folder's audio files.
// A leading number in a file name gives its slot; the other files go into
// free slots in name order. A file unchanged since sync put it is not
// converted again: its checksum is kept in the state folder with the
// checksum of the story it became.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/size_estimate.h"
#include "cli/title.h"
#include "cli/util.h"

#if TD_HAVE_TALEDECK && TD_HAVE_HVC208FAT
#include "cli/json_writer.h"
#include "cli/put_batch.h"
#include "cli/safety/checksum.h"
#include "cli/safety/player.h"
#include "cli/safety/player_lock.h"
#include "cli/safety/state_store.h"
#include "cli/safety/story_checksums.h"
#include "cli/story_place.h"
#include "cli/story_slots.h"
#include "cli/story_table_close.h"
#include "cli/work_folder.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/text.h"
#endif

namespace {

namespace fs = std::filesystem;

// Compares a folder's audio files with the stories on the player, builds a plan of rows and
// carries it out in one table edit. RunSync checksums the files, reads the table under a read
// lock, then gives files their slots in passes that go from the firmest claim to the weakest. The
// passes share the set of claimed positions, so their order decides who gets a slot. Only added
// and replaced files are converted, after the read lock's scope has ended, and the change lock is
// taken for the table edit alone. The records saved at the end let the next run recognise
// unchanged content.
constexpr const char* kName = "sync";

#if TD_HAVE_TALEDECK && TD_HAVE_HVC208FAT

// What FFmpeg reads among the files of a folder.
bool IsAudioName(const fs::path& p) {
  std::string ext = cli::PathText(p.extension());
  // Folds ASCII capitals only, so ".MP3" matches ".mp3" whatever the locale, and the bytes of
  // other UTF-8 characters stay as they are.
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  static const std::set<std::string> kAudio = {".wav", ".mp3", ".m4a", ".aac", ".ogg", ".oga", ".opus",
                                               ".flac", ".aif", ".aiff", ".wma", ".mp4", ".m4b"};
  return kAudio.count(ext) != 0;
}

// "01 The Bear" -> 1, "The Bear"; no leading number: 0 and the name.
std::pair<long, std::string> SplitNumber(const std::string& stem) {
  // At most four digits are taken, which also keeps std::stol below from overflowing.
  std::size_t n = 0;
  while (n < stem.size() && n < 4 && stem[n] >= '0' && stem[n] <= '9') ++n;
  // A fifth digit means the digits are part of the title: "20240 Winter" gives 0 and the whole
  // name, while "2024 Winter" gives 2024, which RunSync then refuses as a slot.
  if (n == 0 || (n < stem.size() && stem[n] >= '0' && stem[n] <= '9')) return {0, stem};
  std::size_t rest = n;
  while (rest < stem.size() && (stem[rest] == ' ' || stem[rest] == '-' || stem[rest] == '_' || stem[rest] == '.')) ++rest;
  const long number = std::stol(stem.substr(0, n));
  std::string title = stem.substr(rest);
  // A name that is only a number keeps it as its title: "07" gives slot 7 and title "07". A name
  // such as "0 Intro" gives 0, so it counts as unnumbered, but its title is still cut to "Intro".
  return {number, title.empty() ? stem : title};
}

// A story sync put: the file it came from and the story's own checksum.
struct SyncRecord {
  // With fileBytes and options this is the key that a folder file is looked up by. The file's name
  // is not part of it, so renaming the file does not force a new conversion.
  std::uint32_t fileCrc = 0;
  std::uint64_t fileBytes = 0;
  std::uint32_t storyCrc = 0;
  // The convert arguments joined by spaces. A run with other arguments finds no matching record
  // and converts the file again.
  std::string options;
  // The name the player's table held after the sync, which need not be the file's name.
  std::string name;
};

// An empty result means there is no state folder to use. Loading passes create as false, so a dry
// run does not ask for the folder to be made.
std::string RecordsPath(const cli::safety::Player& player, bool create) {
  const std::string folder = cli::safety::PlayerFolder(player, create);
  return folder.empty() ? std::string() : folder + "/sync.tsv";
}

// A missing or unreadable file gives an empty list, which only means that nothing is recognised as
// unchanged and files are converted again.
std::vector<SyncRecord> LoadRecords(const cli::safety::Player& player) {
  std::vector<SyncRecord> out;
  const std::string path = RecordsPath(player, false);
  const auto bytes = path.empty() ? std::nullopt : plat::ReadWholeFile(path);
  if (!bytes) return out;
  std::istringstream in(std::string(bytes->begin(), bytes->end()));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) f.push_back(line.substr(at, tab - at));
    f.push_back(line.substr(at));
    // A line that does not split into exactly five fields is skipped, so one damaged line costs
    // one record and not the whole list.
    if (f.size() != 5) continue;
    SyncRecord r;
    // The number bases must stay in step with SaveRecords: both checksums are hexadecimal, the
    // byte count is decimal.
    r.fileCrc = static_cast<std::uint32_t>(std::strtoul(f[0].c_str(), nullptr, 16));
    r.fileBytes = std::strtoull(f[1].c_str(), nullptr, 10);
    r.storyCrc = static_cast<std::uint32_t>(std::strtoul(f[2].c_str(), nullptr, 16));
    r.options = f[3];
    r.name = f[4];
    out.push_back(std::move(r));
  }
  return out;
}

bool SaveRecords(const cli::safety::Player& player, const std::vector<SyncRecord>& records) {
  const std::string path = RecordsPath(player, true);
  if (path.empty()) return false;
  std::string text;
  for (const SyncRecord& r : records) {
    char head[64];
    // The longest head is 8 + 1 + 20 + 1 + 8 + 1 = 39 characters, so it fits the buffer with its
    // closing zero. The options and the name have no fixed length and are appended as strings.
    std::snprintf(head, sizeof head, "%08x\t%llu\t%08x\t", r.fileCrc, static_cast<unsigned long long>(r.fileBytes), r.storyCrc);
    text += head + r.options + "\t" + r.name + "\n";
  }
  return plat::WriteWholeFile(path, text.data(), text.size());
}

enum class Act { kAdd, kReplace, kKeep, kRename, kMove, kRemove, kFail };

const char* ActName(Act a) {
  switch (a) {
    case Act::kAdd: return "add";
    case Act::kReplace: return "replace";
    case Act::kKeep: return "keep";
    case Act::kRename: return "rename";
    case Act::kMove: return "move";
    case Act::kRemove: return "remove";
    default: return "fail";
  }
}

// One line of the plan. It is made from a file, or from a story to remove, and the passes of
// RunSync rewrite its action until the plan is printed; a later failure turns it into kFail with a
// reason.
struct Row {
  Act act = Act::kAdd;
  std::string file;   // empty for a removal
  long number = 0;    // from the name; 0 none
  std::string title;  // the story's title
  // A table position, not a slot number: slot 3 is position 32. It means something only when
  // placed is set.
  std::uint32_t position = 0;
  bool placed = false;
  std::string story;  // the story in the slot now (a move: the story it moves)
  std::optional<std::uint32_t> from;  // a move: where its story is now
  std::string moved;                  // a move: that story's name
  std::uint32_t fileCrc = 0;
  std::uint64_t fileBytes = 0;
  std::string reason;
  // SIZE_MAX marks a row that needs no conversion, and the later steps use this to tell new
  // stories from those already on the player.
  std::size_t batch = SIZE_MAX;  // index among the converted files
  std::string converted;         // the story file it became
  bool done = false;
};

struct Space {
  // Bytes. The value after is an estimate, because the plan is made before the files are
  // converted.
  std::uint64_t total = 0, before = 0, after = 0;
  bool fits = true;
};

void PrintPlan(const std::vector<Row>& rows, const Space& space, bool json, bool dryRun) {
  // With JSON the plan is printed once, by PlanJson, so text here would break the output.
  if (json) return;
  for (const Row& r : rows) {
    std::string line = std::string(ActName(r.act));
    // The longest action word, "replace", has seven letters, so eight columns leave a space before
    // the place.
    line.resize(8, ' ');
    line += r.placed ? cli::PlaceText(r.position) : std::string("-");
    line.resize(18, ' ');
    line += "\"" + r.title + "\"";
    if (r.act == Act::kReplace) line += " (replaces \"" + r.story + "\")";
    if (r.act == Act::kRename) line += " (was \"" + r.story + "\")";
    if (r.act == Act::kMove) {
      // Reading from without a check relies on the move pass, which sets it whenever it sets
      // kMove.
      line += " (from " + cli::PlaceText(*r.from);
      if (r.moved != r.title) line += ", was \"" + r.moved + "\"";
      line += r.story.empty() ? ")" : "; replaces \"" + r.story + "\")";
    }
    if (!r.file.empty()) line += "  from " + r.file;
    if (r.act == Act::kFail) line += ": " + r.reason;
    cli::Printf("%s\n", line.c_str());
  }
  cli::Printf("space: %s used of %s now, about %s after; %s%s\n", cli::HumanBytes(space.before).c_str(),
              cli::HumanBytes(space.total).c_str(), cli::HumanBytes(space.after).c_str(),
              space.fits ? "it fits" : "it does not fit", dryRun ? " (dry run: nothing changed)" : "");
}

// Keys without a value are written as null and not left out, so a reader finds the same keys in
// each row.
cli::JsonObject PlanJson(const std::vector<Row>& rows, const Space& space, bool dryRun, bool changed) {
  std::vector<cli::JsonObject> list;
  for (const Row& r : rows) {
    cli::JsonObject j;
    j.Add("action", ActName(r.act));
    if (r.file.empty())
      j.AddNull("file");
    else
      j.Add("file", r.file);
    if (r.placed)
      j.Add("slot", cli::SlotAt(r.position));
    else
      j.AddNull("slot");
    if (r.from)
      j.Add("from_slot", cli::SlotAt(*r.from));
    else
      j.AddNull("from_slot");
    j.Add("title", r.title);
    if (r.story.empty())
      j.AddNull("story");
    else
      j.Add("story", r.story);
    if (r.reason.empty())
      j.AddNull("reason");
    else
      j.Add("reason", r.reason);
    j.Add("done", r.done);
    list.push_back(std::move(j));
  }
  cli::JsonObject s;
  s.Add("total", space.total).Add("used_before", space.before).Add("used_after", space.after).Add("fits", space.fits);
  cli::JsonObject out;
  out.AddArray("plan", list).AddObject("space", s).Add("dry_run", dryRun).Add("changed", changed);
  return out;
}

// Sets bytes only when the file could be read. The whole file is held in memory while its checksum
// is taken.
std::optional<std::uint32_t> FileCrc(const fs::path& p, std::uint64_t& bytes) {
  const auto data = plat::ReadWholeFile(cli::PathText(p));
  if (!data) return std::nullopt;
  bytes = data->size();
  return cli::safety::Crc32(data->data(), data->size());
}

int RunSync(const cli::Args& p) {
  cli::BatchOptions options;
  if (auto e = cli::ReadConvertOptions(p, options); !e.empty()) return cli::UsageError(kName, e);
  const bool json = p.Has("json"), dryRun = p.Has("dry-run"), remove = p.Has("delete");
  std::string optionsKey;
  // The order of the arguments counts, as the key is compared as plain text with the one in the
  // records.
  for (const std::string& a : options.convertArgs) optionsKey += (optionsKey.empty() ? "" : " ") + a;

  std::error_code ec;
  const fs::path folder = fs::absolute(cli::FsPath(p.Positional()[0]), ec);
  if (ec || !fs::is_directory(folder, ec)) return cli::Fail("cannot read the folder " + p.Positional()[0]);
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_regular_file() && IsAudioName(e.path())) found.push_back(e.path());
  if (ec) return cli::Fail("cannot read the folder " + p.Positional()[0] + ": " + ec.message());
  // The directory iterator promises no order. Sorting makes the plan repeatable and settles which
  // file wins a number: of "01 B.mp3" and "1 A.mp3" the first sorts lower and gets slot 1, the
  // second fails.
  std::sort(found.begin(), found.end(),
            [](const fs::path& a, const fs::path& b) { return cli::PathText(a.filename()) < cli::PathText(b.filename()); });

  std::vector<Row> rows;
  std::map<long, std::size_t> numbered;
  for (const fs::path& f : found) {
    Row r;
    r.file = cli::PathText(f.filename());
    const auto [number, wanted] = SplitNumber(cli::PathText(f.stem()));
    r.number = number;
    const cli::Title title = cli::MakeTitle(wanted);
    r.title = title.error.empty() ? title.utf8 : wanted;
    if (!title.error.empty()) {
      r.act = Act::kFail;
      r.reason = title.error;
    } else if (number != 0 && (number < 1 || number > static_cast<long>(cli::kStorySlots))) {
      r.act = Act::kFail;
      r.reason = "its number " + std::to_string(number) + " is not a slot (1 to 64)";
    } else if (number != 0 && numbered.count(number)) {
      r.act = Act::kFail;
      r.reason = "slot " + std::to_string(number) + " is given to " + rows[numbered[number]].file + " already";
    } else {
      // The index is that of the row pushed below, so the duplicate message can name its file. The
      // number is taken before the file is read, so an unreadable file still holds it against
      // later ones.
      if (number) numbered[number] = rows.size();
      const auto crc = FileCrc(f, r.fileBytes);
      if (!crc) {
        r.act = Act::kFail;
        r.reason = "cannot read it";
      } else {
        r.fileCrc = *crc;
      }
    }
    rows.push_back(std::move(r));
  }

  if (const auto image = plat::GetEnv("FWPORT_IMAGE"); image && !image->empty()) {
    // Ties a relative image path to the folder that is current now, so that it names the same
    // image if the current folder changes later.
    const fs::path full = fs::absolute(cli::FsPath(*image), ec);
    if (!ec) plat::SetEnv("FWPORT_IMAGE", cli::PathText(full).c_str());
  }
  int lockStatus = 0;
  std::optional<cli::safety::Player> player;
  std::vector<cli::BatchFile> files;
  Space space;
  std::vector<cli::TableRow> table;
  {
    // The lock lives only in this block. The table is copied out of it, and the long conversion
    // runs without holding the player.
    const auto reading = cli::safety::PlayerLock::Take(cli::safety::PlayerAccess::kRead, lockStatus);
    if (!reading) return lockStatus;
    if (const cli::ImageCheck image = cli::CheckImage(true); !image.ok()) return cli::Fail(image.error);
    std::string error;
    player = cli::safety::IdentifyPlayer(error);
    if (!player) return cli::Fail(error);
    const auto read = cli::ReadTable(&error);
    if (!read) return cli::Fail(error + "; see 'taledeck flash check'");
    table = *read;
    // The cast makes the product 64 bits wide: 8388608 sectors of 512 bytes are 4294967296 bytes,
    // one more than 32 bits can hold.
    space.total = player->dataSectors * static_cast<std::uint64_t>(player->sectorBytes);
  }
  // An empty string stands for both an empty entry and a position past the end of the table, so
  // callers can ask about a slot that a short table does not reach yet.
  const auto storyAt = [&](std::uint32_t position) -> std::string {
    return position < table.size() && !cli::IsEmptyEntry(table[position].name, table[position].size) ? table[position].name
                                                                                                      : std::string();
  };
  // Sums the whole table, including the entries before the first story position, since they take
  // space too.
  for (const cli::TableRow& t : table) space.before += t.size;

  // Unchanged: the record of the file's content names a story that the
  // player holds as sync wrote it.
  const std::vector<SyncRecord> records = LoadRecords(*player);
  const std::vector<cli::safety::StoryChecksum> sums = cli::safety::LoadStoryChecksums(*player);
  // Whether the story at `pos` is what the file's content became.
  const auto sameAt = [&](const Row& r, std::uint32_t pos) {
    if (pos >= table.size() || cli::IsEmptyEntry(table[pos].name, table[pos].size)) return false;
    for (const SyncRecord& rec : records) {
      if (rec.fileCrc != r.fileCrc || rec.fileBytes != r.fileBytes || rec.options != optionsKey) continue;
      // The name and the checksum must both agree. A story renamed by other means, or another
      // story under the same name, is therefore not taken for the one sync put there.
      if (table[pos].name != rec.name) continue;
      const auto* sum = cli::safety::FindChecksum(sums, rec.name, table[pos].size / 1024);
      // Without a known checksum for the story the answer stays no, and the file is converted
      // again.
      if (sum && sum->crc == rec.storyCrc) return true;
    }
    return false;
  };
  // Positions that later passes must leave alone: those given to a file and, after the move pass,
  // those that a moving story leaves.
  std::set<std::uint32_t> claimed;
  for (Row& r : rows)
    if (r.act != Act::kFail && r.number) {
      r.position = cli::SlotPosition(static_cast<std::uint32_t>(r.number));
      r.placed = true;
      claimed.insert(r.position);
      r.story = storyAt(r.position);
      if (sameAt(r, r.position))
        r.act = r.story == r.title ? Act::kKeep : Act::kRename;
      else
        r.act = r.story.empty() ? Act::kAdd : Act::kReplace;
    }
  // A numbered file whose content is unchanged on the player in another
  // slot (its number changed): its story moves there, not converted again.
  // A slot that a numbered file keeps is no source; a swap is two moves.
  std::set<std::uint32_t> movedFrom, movedTo;
  // Example of a swap: the files of slots 1 and 2 exchange numbers. Both rows start as kReplace;
  // the first finds its story in slot 2, the second in slot 1, and both become moves.
  for (Row& r : rows) {
    if (r.act != Act::kAdd && r.act != Act::kReplace) continue;
    if (!r.number) continue;
    for (std::uint32_t pos = cli::kFirstStoryPosition; pos < table.size(); ++pos) {
      // Each story can be the source of one move only, so two files with the same content cannot
      // both take it.
      if (pos == r.position || movedFrom.count(pos)) continue;
      // With "01 A.mp3" kept and a copy of it added as "05 A.mp3", slot 1 is no source, and the
      // copy is converted for slot 5.
      const bool keptThere = std::any_of(rows.begin(), rows.end(), [&](const Row& o) {
        return o.number && o.position == pos && (o.act == Act::kKeep || o.act == Act::kRename);
      });
      if (keptThere || !sameAt(r, pos)) continue;
      r.act = Act::kMove;
      r.from = pos;
      r.moved = storyAt(pos);
      movedFrom.insert(pos);
      movedTo.insert(r.position);
      break;
    }
  }
  for (Row& r : rows) {
    // A story that moves away leaves its slot empty for the file given it.
    if (r.act == Act::kReplace && movedFrom.count(r.position) && !movedTo.count(r.position)) {
      // The moved story still takes its space elsewhere. Left as kReplace, its size would be
      // subtracted from the space estimate although it stays on the player.
      r.act = Act::kAdd;
      r.story.clear();
    }
    // A move onto a story that moves away too replaces nothing.
    if (r.act == Act::kMove && movedFrom.count(r.position)) r.story.clear();
  }
  // Without this a file without a number could match the story that is about to leave, or --delete
  // could list it for removal.
  claimed.insert(movedFrom.begin(), movedFrom.end());
  // A file without a number: its unchanged story where it is (by its title
  // first), else the story of its title is replaced, else a free slot.
  const auto slotsInOrder = [&](const Row& r) {
    // Positions holding the row's title come first, the rest follow in table order. When stories A
    // and B have the same content and only B's file is left, B is then kept in its own slot
    // instead of A being renamed to B.
    std::vector<std::uint32_t> order;
    for (std::uint32_t pos = cli::kFirstStoryPosition; pos < table.size(); ++pos)
      if (storyAt(pos) == r.title) order.insert(order.begin(), pos);
      else order.push_back(pos);
    return order;
  };
  // This pass runs over all unnumbered files before a replacement is planned, so a changed file
  // cannot claim a story that another file still matches.
  for (Row& r : rows)
    if (r.act != Act::kFail && !r.number)
      for (std::uint32_t pos : slotsInOrder(r))
        if (!claimed.count(pos) && sameAt(r, pos)) {
          r.position = pos;
          r.placed = true;
          r.story = storyAt(pos);
          claimed.insert(pos);
          r.act = r.story == r.title ? Act::kKeep : Act::kRename;
          break;
        }
  for (Row& r : rows)
    if (r.act != Act::kFail && !r.number && !r.placed)
      for (std::uint32_t pos = cli::kFirstStoryPosition; pos < table.size(); ++pos)
        if (!claimed.count(pos) && !storyAt(pos).empty() && plat::EqualsIgnoreCase(storyAt(pos), r.title)) {
          r.position = pos;
          r.placed = true;
          r.story = storyAt(pos);
          claimed.insert(pos);
          r.act = Act::kReplace;
          break;
        }
  // A slot number, not a position, and it only moves forward. With slots 1 and 3 in use, two new
  // files get slots 2 and 4.
  std::uint32_t nextFree = 1;
  for (Row& r : rows) {
    if (r.act == Act::kFail || r.number || r.placed) continue;
    while (nextFree <= cli::kStorySlots &&
           (claimed.count(cli::SlotPosition(nextFree)) || !storyAt(cli::SlotPosition(nextFree)).empty()))
      ++nextFree;
    if (nextFree > cli::kStorySlots) {
      r.act = Act::kFail;
      r.reason = "no free slot is left for it";
      continue;
    }
    r.position = cli::SlotPosition(nextFree++);
    r.placed = true;
    claimed.insert(r.position);
    r.act = Act::kAdd;
  }
  // This comes after the other passes because a story counts as surplus only once the files have
  // made their claims. The scan begins at the first story position, so earlier entries are not
  // listed.
  if (remove)
    for (std::uint32_t pos = cli::kFirstStoryPosition; pos < table.size(); ++pos)
      if (!storyAt(pos).empty() && !claimed.count(pos)) {
        Row r;
        r.act = Act::kRemove;
        r.position = pos;
        r.placed = true;
        r.title = r.story = storyAt(pos);
        rows.push_back(std::move(r));
      }

  // The files to convert, checked first; the space they need.
  space.after = space.before;
  for (Row& r : rows) {
    // The old story's size goes out here and the new estimate comes in below: 100 MB used, a 10 MB
    // story replaced by a 12 MB one, gives 102 MB. The min keeps the unsigned value from wrapping
    // below zero.
    if (r.act == Act::kRemove || r.act == Act::kReplace || (r.act == Act::kMove && !r.story.empty()))
      space.after -= std::min<std::uint64_t>(space.after, table[r.position].size);
    if (r.act != Act::kAdd && r.act != Act::kReplace) continue;
    cli::BatchFile f;
    f.arg = cli::PathText(folder / cli::FsPath(r.file));
    f.title = r.title;
    f.position = r.position;
    if (!cli::ProbeBatchFile(options, f)) {
      // The replacement will not happen, so the old story stays and its size is added back.
      if (r.act == Act::kReplace) space.after += table[r.position].size;
      r.act = Act::kFail;
      r.reason = f.reason;
      continue;
    }
    r.title = f.shownTitle;
    space.after += cli::ClusterBytes(f.estimate);
    // The index is taken before the push, so it points at this row's own file.
    r.batch = files.size();
    files.push_back(std::move(f));
  }
  // Filling the player exactly counts as not fitting.
  space.fits = space.after < space.total;
  // Rows with a place come first, by position; those without keep their folder order because the
  // sort is stable. This must stay ahead of storyRows below, whose pointers into rows a later sort
  // would leave on the wrong rows.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.placed != b.placed) return a.placed;
    return a.position < b.position;
  });
  PrintPlan(rows, space, json, dryRun);
  std::size_t failed = 0;
  for (const Row& r : rows) failed += r.act == Act::kFail ? 1 : 0;
  // A plan that does not fit is an error in a dry run too. Otherwise a dry run returns 1 if a file
  // failed.
  if (!space.fits || dryRun) {
    if (json) PlanJson(rows, space, dryRun, false).Print();
    if (!space.fits)
      return cli::Fail("the stories do not fit: about " + cli::HumanBytes(space.after) + " of " +
                       cli::HumanBytes(space.total) + " after the sync; nothing was converted");
    return failed ? 1 : 0;
  }

  // Must outlive the table edit, as the converted files in it are read once more for the records.
  cli::WorkFolder work("sync");
  if (work.path().empty()) return cli::Fail(work.error());
  cli::ConvertBatch(options, files, work.path());

  std::vector<cli::BatchStory> stories;
  // Runs parallel to stories: entry n is the row that stories[n] came from. Its pointers hold only
  // while rows neither grows nor is reordered.
  std::vector<Row*> storyRows;
  cli::BatchExtras extras;
  for (Row& r : rows) {
    if (r.act == Act::kRename) extras.renames.emplace_back(r.position, r.title);
    if (r.act == Act::kMove) {
      extras.moves.emplace_back(*r.from, r.position);
      // The rename names the story's new position, not the one it leaves.
      if (r.moved != r.title) extras.renames.emplace_back(r.position, r.title);
    }
    if (r.act == Act::kRemove) extras.removals.push_back(r.position);
    if (r.batch == SIZE_MAX) continue;
    cli::BatchFile& f = files[r.batch];
    if (!f.ok) {
      r.act = Act::kFail;
      r.reason = f.reason;
      ++failed;
      continue;
    }
    // The new name stays in the converted file's own folder.
    const fs::path named = cli::FsPath(f.output).parent_path() / cli::FsPath(f.shownTitle + ".mrc");
    fs::rename(cli::FsPath(f.output), named, ec);
    if (ec) {
      r.act = Act::kFail;
      r.reason = "cannot name the converted file: " + ec.message();
      cli::Fail(r.file + ": " + r.reason);
      ++failed;
      continue;
    }
    r.converted = cli::PathText(named);
    stories.push_back({r.position, r.converted, f.shownTitle, f.sum, f.story});
    storyRows.push_back(&r);
  }
  cli::TableEdit edit;
  // When each file is kept as it is, no change lock is taken and the table is not written; the
  // records are still saved below.
  if (!stories.empty() || !extras.renames.empty() || !extras.removals.empty() || !extras.moves.empty()) {
    const auto changing = cli::safety::PlayerLock::Take(cli::safety::PlayerAccess::kChange, lockStatus);
    if (!changing) return lockStatus;
    std::vector<std::size_t> left;
    edit = cli::PlaceStories(kName, stories, "writing the player's stories", left, extras);
    // The indexes in left count within stories, which storyRows turns back into plan rows.
    for (std::size_t l : left) {
      storyRows[l]->act = Act::kFail;
      storyRows[l]->reason = "it does not fit after the stories before it";
      cli::Fail(storyRows[l]->file + ": " + storyRows[l]->reason);
      ++failed;
    }
    // Returning here leaves the old records in place, so they are not replaced by a plan that was
    // not carried out.
    if (!edit.ok()) {
      cli::Fail(edit.error);
      return cli::InterruptedStatus(edit).value_or(1);
    }
  }
  // The records: each story sync put or kept, under its name now.
  std::vector<SyncRecord> kept;
  std::string readError;
  // The names are read back from the player because sameAt compares a record's name with the
  // table's. If the table cannot be read, no record is kept and the next run converts afresh.
  const auto now = cli::ReadTable(&readError);
  for (Row& r : rows) {
    if (r.act == Act::kFail) continue;
    r.done = true;
    if (r.act == Act::kRemove || !now || r.position >= now->size()) continue;
    const std::string name = (*now)[r.position].name;
    // The story checksum starts as 0 and is filled in below; a row for which none can be found is
    // dropped by continue before it reaches kept.
    SyncRecord rec{r.fileCrc, r.fileBytes, 0, optionsKey, name};
    if (r.batch != SIZE_MAX) {
      const auto data = plat::ReadWholeFile(r.converted);
      if (!data) continue;
      // Taken from the converted file, which is what the player was given.
      rec.storyCrc = cli::safety::Crc32(data->data(), data->size());
    } else {
      bool found = false;
      for (const SyncRecord& old : records)
        if (old.fileCrc == r.fileCrc && old.fileBytes == r.fileBytes && old.options == optionsKey) {
          rec.storyCrc = old.storyCrc;
          found = true;
          break;
        }
      if (!found) continue;
    }
    kept.push_back(std::move(rec));
  }
  if (!SaveRecords(*player, kept)) cli::Warn("the sync is done, but its records cannot be kept in the state folder");
  if (json) {
    PlanJson(rows, space, false, true).Print();
  } else {
    std::size_t changed = 0;
    // Kept rows are done but are no change: two adds, one keep and one failure print "synced: 2
    // changes, 1 failed".
    for (const Row& r : rows) changed += r.done && r.act != Act::kKeep ? 1 : 0;
    cli::Printf("synced: %zu change%s, %zu failed\n", changed, changed == 1 ? "" : "s", failed);
  }
  // An interruption during a successful edit is reported only now, after the records and the
  // result are out.
  if (const auto stopped = cli::InterruptedStatus(edit)) return *stopped;
  return failed ? 1 : 0;
}

int Run(const cli::Options&, const cli::Args& args) {
  // The steps of the folder loop and its is_regular_file calls throw on error instead of setting
  // ec, so their failures end up here.
  try {
    return RunSync(args);
  } catch (const std::exception& e) {
    return cli::Fail(std::string("sync failed: ") + e.what());
  }
}

#else

// The command stays registered in such a build, so its help still works and running it gives a
// reason.
int Run(const cli::Options&, const cli::Args&) { return cli::Fail("this build has no TaleDeck library"); }

#endif

void Declare(CLI::App& app) {
  cli::Positional(app, "FOLDER", "");
  cli::Flag(app, "--dry-run", "print the plan only");
  cli::Flag(app, "--delete", "remove the stories that have no file in FOLDER");
  cli::DeclareJobs(app);
  cli::DeclareCodec(app, true);
  cli::Flag(app, "--json", "print the plan (and what was done) as JSON");
}

// No access kind is given here, because RunSync takes its own two locks, one for reading and one
// for changing.
cli::Registrar sync{{kName, "Make the player's stories follow a folder of audio files",
                     "A leading number in a file name gives its slot (\"01 The Bear.mp3\": slot 1, title "
                     "\"The Bear\"); the other files go into free slots in name order. A file whose content is "
                     "unchanged since sync put it is kept, not converted again: a new name renames its story, a "
                     "new number moves it. The plan is printed first: add, replace, keep, move, rename and remove, "
                     "with the space before and after; a plan that does not fit is refused before any conversion. "
                     "The files convert side by side, and the player changes once for all of them: one table "
                     "write, one undo step.",
                     Declare, Run}};

}  // namespace
