/*
 * Edits the player's file table. An edit opens the table, reads its records into a list whose
 * index is the table position, changes that list in memory and hands it back in one commit. The
 * entry functions run their edit through UnderSafetyNet, which closes the story library's table,
 * begins a guarded change and ends it with a one-line summary; the functions ending in Step begin
 * no change themselves and belong inside a caller's. What an edit did is gathered as EntryChange
 * records, and the text lines, the summary and the JSON are all built from those.
 */
#include "cli/story_table_edit.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <utility>

#include "cli/story_slots.h"
#include "cli/story_table_close.h"
#include "cli/story_texts.h"
#include "cli/title.h"
#include "cli/util.h"
#include "hvc208fat/hvc208fat.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/text.h"
#include "taledeck/taledeck.h"
#include "taledeck/name_rules.h"
#include "taledeck/taledeck_layout.h"

namespace cli {

namespace {

// EmptyName writes this prefix and IsFiller looks for it, so the two must stay in step.
constexpr std::u16string_view kEmptyPrefix = u"empty ";

// The name of an empty entry at `position`, unique in the table.
std::u16string EmptyName(std::uint32_t position) {
  // Position 34 gives "empty slot 5"; position 7 has no slot and gives "empty pos 7".
  const std::uint32_t slot = SlotAt(position);
  return std::u16string(kEmptyPrefix) + Wide(slot ? "slot " + std::to_string(slot) : "pos " + std::to_string(position));
}

// Reads at most 15 units, so a name that fills the field needs no terminating zero.
std::u16string NameOf(const FileInfo& f) {
  std::size_t n = 0;
  while (n < 15 && f.name[n]) ++n;
  return std::u16string(f.name, f.name + n);
}

// Writes all 15 units: the name is cut at kTitleUnits and the rest zeroed, so nothing of a longer
// old name stays behind.
void SetName(FileInfo& f, std::u16string_view name) {
  for (std::size_t i = 0; i < 15; ++i) f.name[i] = static_cast<TDWCHAR>(i < name.size() && i < kTitleUnits ? name[i] : 0);
}

// An entry that holds nothing: no clusters.
bool IsEmpty(const FileInfo& f) { return f.size == 0; }
// Both tests count: a record without data but with another name is still treated as an entry of
// its own.
bool IsFiller(const FileInfo& f) { return IsEmpty(f) && NameOf(f).starts_with(kEmptyPrefix); }

// The player's table, opened as the story library opens it, with the list
// being edited. Records of the table are freed in their own order.
class Table {
 public:
  Table() = default;
  // Not copyable: the destructor closes the handle and frees the records, which must happen once.
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() {
    if (!handle_) return;
    // CommitAll relinks `next` to follow the edited list, which may lack records that were read
    // and contain ones made here. The chain is rebuilt from read_ alone, back to front, so that
    // the table library gets exactly its own records to free, before the handle closes.
    FileInfo* head = nullptr;
    for (auto it = read_.rbegin(); it != read_.rend(); ++it) {
      (*it)->next = head;
      head = *it;
    }
    if (head) HVC208_FAT_FreeFileInfo(handle_, head);
    HVC208_FAT_CloseFAT(handle_);
  }

  // Returns an empty string on success, otherwise the error line; a handle opened before a later
  // step failed is closed by the destructor.
  std::string Open() {
    ReleaseStoryTable();
    handle_ = HVC208_FAT_OpenFAT(0, TaleDeckFlashKinds, TALEDECK_FLASH_KIND_COUNT, TALEDECK_DATA_START,
                                 TALEDECK_CLUSTER_SIZE);
    if (!handle_) return "the player's file table could not be opened";
    HVC208_FAT_SetHardwareParameter(handle_, 0xFFFF, 0xFFFF, 0xFFFF);
    FlashInfo info{};
    if (HVC208_FAT_GetFlashInfo(handle_, &info) != 0 || info.dataAreaSize == 0)
      return "the player's flash chip was not recognised";
    dataArea_ = info.dataAreaSize;
    FileInfo* head = nullptr;
    if (HVC208_FAT_GetFileInfo(handle_, &head) != 0)
      return "the player's story table cannot be read; see 'taledeck flash check'";
    for (FileInfo* f = head; f; f = f->next) read_.push_back(f);
    // Only the pointers are copied: reordering `list` leaves read_ alone, but a name set through
    // `list` changes the record itself.
    list = read_;
    return {};
  }

  FileInfo* NewRecord(std::u16string_view name, std::uint32_t size) {
    // made_ owns the record. Holding it by pointer keeps its address valid when made_ grows, and
    // members outlive the destructor's body, so the record is still there when the handle closes.
    made_.push_back(std::make_unique<FileInfo>());
    FileInfo* r = made_.back().get();
    SetName(*r, name);
    r->size = size;
    return r;
  }

  // Empty entries up to `entries`.
  void FillTo(std::uint32_t entries, TableEdit& edit) {
    // `entries` is a count, not a position: with 32 entries, FillTo(35) adds positions 32, 33 and
    // 34, named "empty slot 3" to "empty slot 5". A table already that long is left as it is.
    while (list.size() < entries) {
      const auto at = static_cast<std::uint32_t>(list.size());
      list.push_back(NewRecord(EmptyName(at), 0));
      edit.changes.push_back({Utf8(NameOf(*list.back())), Utf8(NameOf(*list.back())), std::nullopt, at, true});
    }
  }

  // Empty entries that end the table go; an entry's position never changes.
  void TrimEnd(TableEdit& edit) {
    // Stops at the first entry from the end that is not an empty one. Empty entries further in
    // must stay, as dropping one would shift the stories after it to other slots.
    while (!list.empty() && IsFiller(*list.back())) {
      const auto at = static_cast<std::uint32_t>(list.size() - 1);
      edit.changes.push_back({Utf8(NameOf(*list.back())), Utf8(NameOf(*list.back())), at, std::nullopt, true});
      list.pop_back();
    }
  }

  bool HasOtherNamed(std::u16string_view name, const FileInfo* except) const {
    // `except` is compared by address and may be null; the names of empty entries count as taken
    // too.
    for (const FileInfo* f : list)
      if (f != except && plat::EqualsIgnoreCase(NameOf(*f), name)) return true;
    return false;
  }

  // Hands the table the new list, writes the data of `data`'s record (if
  // any) and then the table.
  std::string Commit(FileInfo* written = nullptr, const std::vector<std::uint8_t>* data = nullptr) {
    std::vector<Written> all;
    if (written && data) all.push_back({written, data});
    return CommitAll(all);
  }

  // Borrowed pointers: the record and its bytes must live until CommitAll returns.
  struct Written {
    FileInfo* record;
    const std::vector<std::uint8_t>* data;
  };
  // The same for several new records, in their order; one table write.
  std::string CommitAll(const std::vector<Written>& written,
                        const std::function<void(std::size_t)>& done = nullptr) {
    // The table library takes a linked chain, so the order of `list` becomes the order of the
    // table.
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->next = i + 1 < list.size() ? list[i + 1] : nullptr;
    // The list is handed over before any data is written: the data write below addresses a story
    // by its record's `file`, which NewRecord does not set.
    const std::uint32_t set = HVC208_FAT_SetFileInfo(handle_, list.empty() ? nullptr : list.front());
    if (set == HVC208_FAT_NO_SPACE) return "the player has not enough free space (or table room) for this change";
    if (set != HVC208_FAT_OK) return "the player's file table refused the change";
    for (std::size_t n = 0; n < written.size(); ++n) {
      const Written& w = written[n];
      if (HVC208_FAT_WriteFileData(handle_, w.record->file, w.data->data(), static_cast<std::uint32_t>(w.data->size()),
                                   nullptr) == 0) {
        // Gets the index into `written` once that story's data is written, which is before the
        // table itself is.
        if (done) done(n);
        continue;
      }
      // Withdrawn: nothing is pending, and the flash keeps its table.
      for (const Written& x : written) std::erase(list, x.record);
      // The erased records are still linked from their neighbours, so the chain is built again.
      // One failed write takes out all the new records, also those whose data was already written.
      for (std::size_t i = 0; i < list.size(); ++i) list[i]->next = i + 1 < list.size() ? list[i + 1] : nullptr;
      HVC208_FAT_SetFileInfo(handle_, list.empty() ? nullptr : list.front());
      return std::string(written.size() == 1 ? "writing the story's data" : "writing the stories' data") +
             " to the player failed; the player keeps its table as it was";
    }
    if (HVC208_FAT_Sync(handle_) != 0) {
      // The close tries the table write once more.
      HVC208_FAT_CloseFAT(handle_);
      // Keeps the destructor from closing the handle again. The close has to come before
      // ReadTable, which opens the table anew.
      handle_ = nullptr;
      std::string error;
      const auto now = ReadTable(&error);
      // The player's table decides whether that second try worked: it must have as many entries as
      // `list`, with the same name at each position. A table that cannot be read counts as a
      // failure.
      bool same = now && now->size() == list.size();
      for (std::size_t i = 0; same && i < list.size(); ++i) same = (*now)[i].name == Utf8(NameOf(*list[i]));
      return same ? std::string() : "writing the player's table failed; see 'taledeck flash check'";
    }
    return {};
  }

  std::uint32_t dataArea() const { return dataArea_; }
  // The index is the table position. Edits change this list directly, and nothing reaches the
  // player until a commit.
  std::vector<FileInfo*> list;

 private:
  HVC208_FAT_HANDLE handle_ = nullptr;
  std::uint32_t dataArea_ = 0;
  // The records as read, in their first order; kept apart from `list` for the destructor.
  std::vector<FileInfo*> read_;
  std::vector<std::unique_ptr<FileInfo>> made_;
};

std::string NoEntry(std::uint32_t position, std::size_t entries) {
  // `entries` is the whole table's length, empty entries and those below slot 1 included.
  return "the player holds no story at " + PlaceText(position) + " (it has " + std::to_string(entries) + " entr" +
         (entries == 1 ? "y" : "ies") + ")";
}

TableEdit Failed(std::string error) {
  // Starts from a fresh result, so changes gathered before a failure are not reported as done.
  TableEdit e;
  e.error = std::move(error);
  return e;
}

}  // namespace

std::string PlaceText(std::uint32_t position) {
  // Slots count from 1, so 0 can mean "no slot": position 30 gives "slot 1", position 12 gives
  // "table position 12 (no slot)".
  const std::uint32_t slot = SlotAt(position);
  return slot ? "slot " + std::to_string(slot) : "table position " + std::to_string(position) + " (no slot)";
}

std::vector<std::string> DescribeChanges(const TableEdit& edit) {
  std::vector<std::string> lines;
  std::size_t filled = 0, dropped = 0;
  // `from` and `to` tell the kind of change: only `from` is a removal, only `to` a put, both with
  // differing names a rename, both with one name a move. At least one must be set, as the branches
  // dereference them. Empty entries are just counted, by whether `to` is set, and get their lines
  // last.
  for (const EntryChange& c : edit.changes) {
    if (c.empty) {
      (c.to ? filled : dropped)++;
      continue;
    }
    const std::string name = "\"" + c.name + "\"";
    if (!c.to)
      lines.push_back("removed " + name + " from " + PlaceText(*c.from));
    else if (!c.from)
      lines.push_back("put " + name + " into " + PlaceText(*c.to));
    else if (c.name != c.newName)
      lines.push_back("renamed " + name + " in " + PlaceText(*c.to) + " to \"" + c.newName + "\"");
    else
      lines.push_back("moved " + name + " from " + PlaceText(*c.from) + " to " + PlaceText(*c.to));
  }
  if (filled)
    lines.push_back("added " + std::to_string(filled) + " empty entr" + (filled == 1 ? "y" : "ies") +
                    " so that every story keeps its slot number");
  if (dropped) lines.push_back("dropped " + std::to_string(dropped) + " empty entr" + (dropped == 1 ? "y" : "ies") +
                               " at the end of the table");
  return lines;
}

std::string SummarizeChange(const std::string& command, const TableEdit& edit) {
  // Sorts the changes by kind first, then takes the first form below that fits, so the order of
  // the tests matters.
  const EntryChange* put = nullptr;
  const EntryChange* renamed = nullptr;
  std::vector<const EntryChange*> gone, moved;
  for (const EntryChange& c : edit.changes) {
    if (c.empty) continue;
    if (!c.from) put = &c;
    else if (!c.to) gone.push_back(&c);
    else if (c.name != c.newName) renamed = &c;
    else moved.push_back(&c);
  }
  const auto quoted = [](const std::string& name) { return "\"" + name + "\""; };
  std::vector<const EntryChange*> puts;
  std::size_t renames = 0;
  for (const EntryChange& c : edit.changes) {
    if (!c.empty && !c.from) puts.push_back(&c);
    if (!c.empty && c.from && c.to && c.name != c.newName) ++renames;
  }
  // Stories taken out where no new one came in.
  std::size_t removed = 0;
  // A story taken out at position 40 while another is put at 40 was replaced, and is not counted
  // as removed.
  for (const EntryChange* g : gone)
    if (std::none_of(puts.begin(), puts.end(), [&](const EntryChange* p) { return p->to == g->from; })) ++removed;
  // Move records two stories changing places as two moves and nothing else; that case keeps both
  // names in the summary, while other sets of moves are only counted.
  const bool swap = moved.size() == 2 && puts.empty() && !renames && !removed;
  if (!moved.empty() && !swap) {
    // Several kinds at once (a sync): each counted.
    std::string line = command + ": " + std::to_string(moved.size()) + " moved";
    if (!puts.empty()) line += ", " + std::to_string(puts.size()) + " put";
    if (renames) line += ", " + std::to_string(renames) + " renamed";
    if (removed) line += ", " + std::to_string(removed) + " removed";
    return line;
  }
  if (puts.size() > 1) {
    // A batch: its stories by slot.
    std::string line = command + " " + std::to_string(puts.size()) + " stories into slots ";
    // With "put" and positions 30, 31 and 12 the line reads "put 3 stories into slots 1, 2,
    // position 12".
    for (std::size_t i = 0; i < puts.size(); ++i) {
      const std::uint32_t slot = SlotAt(*puts[i]->to);
      line += (i ? ", " : "") + (slot ? std::to_string(slot) : "position " + std::to_string(*puts[i]->to));
    }
    return line;
  }
  if (put) {
    // At most one put is left here, so `put` is that one.
    std::string line = command + " " + PlaceText(*put->to) + " " + quoted(put->name);
    if (const auto old = ReplacedStory(edit, *put->to)) line += " (replaced " + quoted(*old) + ")";
    return line;
  }
  if (!gone.empty()) return command + " " + PlaceText(*gone[0]->from) + " " + quoted(gone[0]->name);
  if (renamed) return command + " " + PlaceText(*renamed->to) + " " + quoted(renamed->name) + " to " + quoted(renamed->newName);
  if (!moved.empty()) {
    std::string line = command + " " + quoted(moved[0]->name) + " from " + PlaceText(*moved[0]->from) + " to " +
                       PlaceText(*moved[0]->to);
    if (moved.size() > 1) line += " (changed places with " + quoted(moved[1]->name) + ")";
    return line;
  }
  return command;
}

std::optional<std::string> ReplacedStory(const TableEdit& edit, std::uint32_t position) {
  // Only a story that left the table from this position matches. One that moved away has a `to`
  // and does not, and an unset `from` never equals a position.
  for (const EntryChange& c : edit.changes)
    if (!c.empty && c.from == position && !c.to) return c.name;
  return std::nullopt;
}

std::string ReplacedLine(const std::string& name, std::uint32_t position) {
  return "replaced \"" + name + "\" in " + PlaceText(position) + "; 'taledeck undo' brings it back";
}

JsonObject ChangesJson(const TableEdit& edit) {
  std::vector<JsonObject> rows;
  // A position below slot 1 keeps its number but gets a null slot, as does a side of the change
  // that is not set.
  auto place = [](JsonObject& j, const char* position, const char* slot, std::optional<std::uint32_t> at) {
    j.AddOptional(position, at);
    if (at && SlotAt(*at))
      j.Add(slot, SlotAt(*at));
    else
      j.AddNull(slot);
  };
  // Empty entries get a row each here, marked by "empty", where DescribeChanges only counts them.
  for (const EntryChange& c : edit.changes) {
    JsonObject j;
    j.Add("title", c.name).Add("new_title", c.newName);
    place(j, "from_position", "from_slot", c.from);
    place(j, "to_position", "to_slot", c.to);
    j.Add("empty", c.empty);
    rows.push_back(std::move(j));
  }
  JsonObject out;
  out.AddArray("changes", rows);
  return out;
}

namespace {

TableEdit Remove(std::uint32_t position) {
  Table t;
  if (auto e = t.Open(); !e.empty()) return Failed(e);
  // An empty entry counts as no story, so removing one is refused just like a position past the
  // end.
  if (position >= t.list.size() || IsFiller(*t.list[position])) return Failed(NoEntry(position, t.list.size()));
  TableEdit edit;
  FileInfo* gone = t.list[position];
  edit.changes.push_back({Utf8(NameOf(*gone)), Utf8(NameOf(*gone)), position, std::nullopt, false});
  // The last entry can really go, along with empty entries that then end the table. Any other is
  // swapped for an empty one: taking it out would move each later story down a slot.
  if (position + 1 == t.list.size()) {
    t.list.pop_back();
    t.TrimEnd(edit);
  } else {
    t.list[position] = t.NewRecord(EmptyName(position), 0);
    edit.changes.push_back({Utf8(NameOf(*t.list[position])), Utf8(NameOf(*t.list[position])), std::nullopt, position, true});
  }
  if (auto e = t.Commit(); !e.empty()) return Failed(e);
  return edit;
}

TableEdit Rename(std::uint32_t position, const Title& title) {
  Table t;
  if (auto e = t.Open(); !e.empty()) return Failed(e);
  if (position >= t.list.size() || IsFiller(*t.list[position])) return Failed(NoEntry(position, t.list.size()));
  FileInfo* r = t.list[position];
  const std::u16string name = Wide(title.utf8);
  // The record itself is left out of the check, so a story can be renamed to its own name in other
  // capitals.
  if (t.HasOtherNamed(name, r)) return Failed("another story is already named \"" + title.utf8 + "\"");
  TableEdit edit;
  edit.changes.push_back({Utf8(NameOf(*r)), title.utf8, position, position, false});
  // Exactly the same name already: success without writing the table.
  if (NameOf(*r) == name) return edit;
  SetName(*r, name);
  if (auto e = t.Commit(); !e.empty()) return Failed(e);
  return edit;
}

TableEdit Move(std::uint32_t from, std::uint32_t to) {
  Table t;
  if (auto e = t.Open(); !e.empty()) return Failed(e);
  if (from >= t.list.size() || IsFiller(*t.list[from])) return Failed(NoEntry(from, t.list.size()));
  TableEdit edit;
  // Returns before the list is touched: no changes and no table write.
  if (from == to) return edit;
  // The length before filling tells entries the player really had from those added just to reach
  // `to`.
  const std::size_t before = t.list.size();
  TableEdit scratch;
  // `to + 1` entries make position `to` exist, so the swap below has a record on both sides even
  // past the old end.
  t.FillTo(to + 1, scratch);
  FileInfo* moving = t.list[from];
  FileInfo* there = t.list[to];
  std::swap(t.list[from], t.list[to]);
  edit.changes.push_back({Utf8(NameOf(*moving)), Utf8(NameOf(*moving)), from, to, false});
  if (IsFiller(*there))
    SetName(*there, EmptyName(from));  // an empty entry is named after its position
  else
    edit.changes.push_back({Utf8(NameOf(*there)), Utf8(NameOf(*there)), to, from, false});
  // These were noted before the swap, and one of them has since changed position. With 35 entries
  // and a move from 34 to 36, positions 35 and 36 are filled, the story lands on 36, and the loop
  // at the end reports just 35 as added.
  scratch.changes.clear();
  t.TrimEnd(scratch);
  for (const EntryChange& c : scratch.changes)
    if (*c.from < before) edit.changes.push_back(c);
  // Only the empty entries that stay count as made.
  for (std::size_t at = before; at < t.list.size(); ++at)
    if (IsFiller(*t.list[at]))
      edit.changes.push_back({Utf8(NameOf(*t.list[at])), Utf8(NameOf(*t.list[at])), std::nullopt,
                              static_cast<std::uint32_t>(at), true});
  if (auto e = t.Commit(); !e.empty()) return Failed(e);
  return edit;
}

}  // namespace

TableEdit UnderSafetyNet(const safety::ChangePlan& plan, const std::function<TableEdit()>& change) {
  // The order matters: the library's table is closed before anything else, and the image and the
  // player are checked before the change begins. If no guard comes back, `change` is not run.
  ReleaseStoryTable();
  if (const ImageCheck image = CheckImage(true); !image.ok()) return Failed(image.error);
  if (check_device() != TALEDECK_OK) return Failed("no player attached (see --image); nothing done");
  std::string refused;
  auto guard = safety::FlashChange::Begin(plan, refused);
  if (!guard) return Failed(refused);
  TableEdit edit = change();
  // A table that a failed write left pending is written here, inside the change.
  ReleaseStoryTable();
  // A failed edit gets no summary, but the change is ended all the same and its note passed on.
  if (edit.ok()) guard->SetSummary(SummarizeChange(plan.command, edit));
  edit.note = guard->End().note;
  edit.interrupted = guard->Interrupted();
  return edit;
}

std::optional<int> InterruptedStatus(const TableEdit& edit) {
  // The note is shown whether or not the change was interrupted; no value means the caller carries
  // on.
  if (!edit.note.empty()) Warn(edit.note);
  if (edit.interrupted) return plat::kInterruptedStatus;
  return std::nullopt;
}

TableEdit RemoveEntry(std::uint32_t position) {
  safety::ChangePlan plan;
  plan.command = "remove";
  // The plan names the position whose story leaves the player; a rename or a move takes none off
  // and sets nothing here.
  plan.drops = {position};
  return UnderSafetyNet(plan, [&] { return Remove(position); });
}

TableEdit RenameEntry(std::uint32_t position, const std::string& wanted) {
  // Checked before the safety net, so a title that cannot be used begins no change.
  const Title title = MakeTitle(wanted);
  if (!title.error.empty()) return Failed(title.error);
  safety::ChangePlan plan;
  plan.command = "rename";
  return UnderSafetyNet(plan, [&] { return Rename(position, title); });
}

TableEdit MoveEntry(std::uint32_t from, std::uint32_t to) {
  safety::ChangePlan plan;
  plan.command = "move";
  return UnderSafetyNet(plan, [&] { return Move(from, to); });
}

TableEdit FillTableStep(std::uint32_t entries) {
  Table t;
  if (auto e = t.Open(); !e.empty()) return Failed(e);
  TableEdit edit;
  // Long enough already: success with no changes and no table write.
  if (t.list.size() >= entries) return edit;
  t.FillTo(entries, edit);
  if (auto e = t.Commit(); !e.empty()) return Failed(e);
  return edit;
}

TableEdit ReplaceEntryStep(std::uint32_t position, const std::string& path, const std::string& wanted) {
  const Title title = MakeTitle(wanted);
  if (!title.error.empty()) return Failed(title.error);
  // The size is asked for first, so that a file too large for the flash is refused before it is
  // read into memory.
  const auto size = plat::FileSize(path);
  if (!size) return Failed("cannot read " + path);
  Table t;
  if (auto e = t.Open(); !e.empty()) return Failed(e);
  if (static_cast<std::uint64_t>(*size) >= t.dataArea()) return Failed(path + " is larger than the player's flash");
  auto data = plat::ReadWholeFile(path);
  if (!data) return Failed("cannot read " + path);
  TableEdit edit;
  // Fills up to `position` but not including it, so `position` is now either an existing entry or
  // the very end. With 33 entries and position 36, this adds 33 to 35, and the push_back below
  // lands on 36.
  t.FillTo(position, edit);
  const std::u16string name = Wide(title.utf8);
  // The entry being replaced is exempt from the name check, so a new version of a story can keep
  // its title.
  FileInfo* old = position < t.list.size() ? t.list[position] : nullptr;
  if (t.HasOtherNamed(name, old)) return Failed("another story is already named \"" + title.utf8 + "\"");
  // The size comes from the bytes actually read, not from the earlier size query, so record and
  // data agree.
  FileInfo* fresh = t.NewRecord(name, static_cast<std::uint32_t>(data->size()));
  if (old) {
    if (!IsFiller(*old)) edit.changes.push_back({Utf8(NameOf(*old)), Utf8(NameOf(*old)), position, std::nullopt, false});
    t.list[position] = fresh;
  } else {
    t.list.push_back(fresh);
  }
  edit.changes.push_back({title.utf8, title.utf8, std::nullopt, position, false});
  if (auto e = t.Commit(fresh, &*data); !e.empty()) return Failed(e);
  return edit;
}

namespace {

// The name the story library gives a story among `list`.
std::u16string UniqueName(std::u16string_view name, const std::vector<FileInfo*>& list) {
  // The name is cut first and made unique after that. A name already taken is thus changed here,
  // where Rename and ReplaceEntryStep refuse it.
  return taledeck::UniqueName(taledeck::CutName(name), list.size(), [&](std::size_t i) { return NameOf(*list[i]); });
}

// Rounds up: no bytes take no cluster, and one byte more than a full cluster takes two.
std::uint64_t Clusters(std::uint64_t bytes) { return (bytes + TALEDECK_CLUSTER_SIZE - 1) / TALEDECK_CLUSTER_SIZE; }

}  // namespace

TableEdit PlaceStoriesStep(const std::vector<BatchStory>& stories, std::vector<std::size_t>* left,
                           const BatchExtras& extras) {
  // The stages build on each other: moves, renames, removals, then the new stories, so the
  // positions of later stages are those after the moves. All of it happens in memory until
  // CommitAll, and an error before that leaves the player's table alone.
  Table t;
  if (auto e = t.Open(); !e.empty()) return Failed(e);
  TableEdit edit;
  // The names as the story library's open leaves them, which its next
  // table write keeps.
  {
    // Each name is compared only with those before it, so the first of two equal names stays and
    // the later one changes. These changes are not reported.
    std::vector<FileInfo*> seen;
    for (FileInfo* f : t.list) {
      std::u16string name = NameOf(*f);
      if (name.empty()) name = u"Untitled";
      name = UniqueName(name, seen);
      SetName(*f, name);
      seen.push_back(f);
    }
  }
  if (!extras.moves.empty()) {
    // Moves read from this snapshot and not from the list they change, so 30 to 31 together with
    // 31 to 30 exchanges the two stories.
    const std::vector<FileInfo*> before = t.list;
    std::uint32_t last = 0;
    for (const auto& [from, to] : extras.moves) last = std::max(last, to);
    TableEdit fill;
    t.FillTo(last + 1, fill);
    // Tells whether some move starts at the position (`source` true) or ends there (false).
    const auto moving = [&](std::uint32_t position, bool source) {
      return std::any_of(extras.moves.begin(), extras.moves.end(),
                         [&](const auto& m) { return (source ? m.first : m.second) == position; });
    };
    // A filled position that a move ends on is not reported as an added empty entry.
    for (EntryChange& c : fill.changes)
      if (!moving(*c.to, false)) edit.changes.push_back(std::move(c));
    const std::vector<FileInfo*> filled = t.list;
    for (const auto& [from, to] : extras.moves) {
      if (from >= before.size() || IsFiller(*before[from])) continue;
      // Who stood at `to` before any move. That story is reported as removed only if no move takes
      // it elsewhere.
      FileInfo* there = filled[to];
      if (!IsFiller(*there) && !moving(to, true))
        edit.changes.push_back({Utf8(NameOf(*there)), Utf8(NameOf(*there)), to, std::nullopt, false});
      t.list[to] = before[from];
      edit.changes.push_back({Utf8(NameOf(*before[from])), Utf8(NameOf(*before[from])), from, to, false});
    }
    // A position that was left and not taken again gets an empty entry. With moves 30 to 31 and 31
    // to 32 only position 30 does, named "empty slot 1".
    for (const auto& [from, to] : extras.moves)
      if (from < before.size() && !moving(from, false)) t.list[from] = t.NewRecord(EmptyName(from), 0);
  }
  for (const auto& [position, title] : extras.renames) {
    if (position >= t.list.size() || IsFiller(*t.list[position])) continue;
    FileInfo* r = t.list[position];
    const std::string was = Utf8(NameOf(*r));
    std::vector<FileInfo*> others = t.list;
    // Without its own record among the others, a story does not clash with itself and can keep its
    // name.
    std::erase(others, r);
    const std::u16string name = UniqueName(Wide(title), others);
    if (name == NameOf(*r)) continue;
    SetName(*r, name);
    edit.changes.push_back({was, Utf8(name), position, position, false});
  }
  // Replaced by an empty entry and not erased, so the positions of the remaining removals and the
  // new stories still hold. Positions without a story are passed over.
  for (std::uint32_t position : extras.removals) {
    if (position >= t.list.size() || IsFiller(*t.list[position])) continue;
    const std::string was = Utf8(NameOf(*t.list[position]));
    edit.changes.push_back({was, was, position, std::nullopt, false});
    t.list[position] = t.NewRecord(EmptyName(position), 0);
  }
  // Counted after moves and removals, so the space of stories that went is already free for the
  // new ones.
  std::uint64_t used = 0;
  for (const FileInfo* f : t.list) used += Clusters(f->size);
  const std::uint64_t total = t.dataArea() / TALEDECK_CLUSTER_SIZE;
  // Shares ownership of the bytes until CommitAll has run, as `written` holds only plain pointers
  // to them.
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> data;
  data.reserve(stories.size());
  std::vector<Table::Written> written;
  for (std::size_t n = 0; n < stories.size(); ++n) {
    const BatchStory& s = stories[n];
    std::shared_ptr<const std::vector<std::uint8_t>> bytes = s.bytes;
    if (!bytes)
      if (auto read = plat::ReadWholeFile(s.path)) bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
    if (!bytes) return Failed("cannot read the converted " + s.path);
    const std::uint64_t old = s.position < t.list.size() ? Clusters(t.list[s.position]->size) : 0;
    // Cannot wrap below zero. With 100 clusters in all, 90 used and 4 held by the entry to be
    // replaced, a story of 13 clusters fits and one of 14 is left out.
    const std::uint64_t free = used < total ? total - used : 0;
    // As the story library takes a replacement: strictly less than free.
    if (Clusters(bytes->size()) >= free + old || bytes->size() > UINT32_MAX) {
      if (left) left->push_back(n);
      continue;
    }
    // Filled only once the story is known to fit, so one that is left out adds no empty entries.
    TableEdit fill;
    t.FillTo(s.position, fill);
    for (EntryChange& c : fill.changes) edit.changes.push_back(std::move(c));
    if (s.position < t.list.size()) {
      FileInfo* was = t.list[s.position];
      // A story taken out is reported. An empty entry is not, and if this same edit had added it,
      // that record is withdrawn: stories for 36 and then 34 in a table of 33 report only 33 and
      // 35 as added.
      if (!IsFiller(*was)) edit.changes.push_back({Utf8(NameOf(*was)), Utf8(NameOf(*was)), s.position, std::nullopt, false});
      else
        std::erase_if(edit.changes, [&](const EntryChange& c) { return c.empty && c.to == s.position && !c.from; });
      // Taken out before the new name is chosen, so the new story can have the title of the one it
      // replaces.
      t.list.erase(t.list.begin() + s.position);
      used -= std::min<std::uint64_t>(used, old);
    }
    const std::u16string name = UniqueName(Wide(s.title), t.list);
    FileInfo* fresh = t.NewRecord(name, static_cast<std::uint32_t>(bytes->size()));
    // FillTo made the list reach this position, so the insert puts the story exactly there and
    // moves the entries after it back to their own positions.
    t.list.insert(t.list.begin() + std::min<std::size_t>(s.position, t.list.size()), fresh);
    used += Clusters(bytes->size());
    edit.changes.push_back({Utf8(name), Utf8(name), std::nullopt, s.position, false});
    data.push_back(bytes);
    written.push_back({fresh, bytes.get()});
  }
  // Empty entries that end the table go, as a removal leaves it.
  if (!extras.removals.empty() || !extras.moves.empty()) {
    // Runs after the new stories are in, since one of them may have taken an entry emptied at the
    // end.
    TableEdit trimmed;
    t.TrimEnd(trimmed);
    for (EntryChange& c : trimmed.changes) edit.changes.push_back(std::move(c));
  }
  // Names changed only by the clean-up at the top do not count as a change and cause no write by
  // themselves.
  if (written.empty() && edit.changes.empty()) return edit;
  if (auto e = t.CommitAll(written); !e.empty()) return Failed(e);
  return edit;
}

std::optional<std::vector<TableRow>> ReadTable(std::string* error) {
  // Reads without changing an entry; the rows are in table order, empty entries included. `error`
  // must point to a string and is set only when no rows are returned.
  ReleaseStoryTable();
  HVC208_FAT_HANDLE h =
      HVC208_FAT_OpenFAT(0, TaleDeckFlashKinds, TALEDECK_FLASH_KIND_COUNT, TALEDECK_DATA_START, TALEDECK_CLUSTER_SIZE);
  if (!h) {
    *error = "the player's file table could not be opened";
    return std::nullopt;
  }
  FlashInfo info{};
  FileInfo* head = nullptr;
  std::optional<std::vector<TableRow>> rows;
  if (HVC208_FAT_GetFlashInfo(h, &info) == 0 && info.dataAreaSize != 0 && HVC208_FAT_GetFileInfo(h, &head) == 0) {
    // Made before the loop, so a table without entries gives an empty list and not a failure.
    rows.emplace();
    for (FileInfo* f = head; f; f = f->next) rows->push_back({Utf8(NameOf(*f)), f->size});
  } else {
    *error = "the player's story table cannot be read";
  }
  // The rows hold their own copies of names and sizes, so the records can be freed before
  // returning.
  if (head) HVC208_FAT_FreeFileInfo(h, head);
  HVC208_FAT_CloseFAT(h);
  return rows;
}

}  // namespace cli
