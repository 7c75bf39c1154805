/*
 * Inspects the player's file table and puts what is found into words for the host. Inspection
 * yields a list of problems, each worded by one switch; a predicate then decides which of them
 * leave no valid table. DamagedTableLine ties these together into the single line that commands
 * print, and reads the stories' data only when the first, cheaper pass finds no readable table. No
 * state is kept here between calls.
 */
#include "cli/table_health.h"

#include "cli/util.h"
#include "taledeck/taledeck_layout.h"

namespace cli {

using hvcfat::TableInspection;
using hvcfat::TableProblem;

namespace {

// An entry past the names that were read gives '' instead of an index out of range.
std::string Quoted(const TableInspection& t, std::uint32_t entry) {
  return "'" + (entry < t.names.size() ? Utf8(t.names[entry]) : std::string()) + "'";
}

}  // namespace

TableInspection InspectPlayerTable(bool readData) {
  return hvcfat::InspectTable(hvcfat::PlayerFlash(), TaleDeckFlashKinds, TALEDECK_FLASH_KIND_COUNT,
                              TALEDECK_DATA_START, TALEDECK_CLUSTER_SIZE, readData);
}

std::string DescribeProblem(const TableInspection& t, const TableProblem& p) {
  using K = TableProblem::Kind;
  switch (p.kind) {
    case K::kHeaderUnreadable: return "the table header cannot be read";
    case K::kDirectoryTooLong:
      return "file count " + std::to_string(p.value) + ": the directory would pass the chain area";
    case K::kDirectoryUnreadable: return "the directory cannot be read";
    case K::kChainOffset:
      // Entry 0 is reported by number alone, without a name: value 5 where 4 was due reads "entry
      // 0: chain offset 5, expected 4".
      if (p.entry == 0)
        return "entry 0: chain offset " + std::to_string(p.value) + ", expected " + std::to_string(p.expected);
      return "entry " + std::to_string(p.entry) + " (" + Quoted(t, p.entry) + "): chain offset " +
             std::to_string(p.value) + ", expected " + std::to_string(p.expected);
    case K::kChainsUnreadable: return "the cluster chains cannot be read";
    case K::kNoTerminator: return Quoted(t, p.entry) + ": the chain runs past the table's limit (no terminator)";
    case K::kClusterOutside:
      return Quoted(t, p.entry) + ": cluster " + std::to_string(p.value) + " is outside the data area";
    // The holder is named first and the entry that the problem is filed under second.
    case K::kClusterTwice:
      return "cluster " + std::to_string(p.value) + " is used by " + Quoted(t, p.holder) + " and " + Quoted(t, p.entry);
    case K::kTableTooLong: return "the table ends at " + std::to_string(p.value) + ", past 65535";
    case K::kTableInDataArea: return "the table reaches into the data area";
    case K::kForeignHeader: return "no file table, and the table region is not blank (random or foreign data)";
    case K::kDataWithoutTable:
      return "no readable file table, but the data area holds data: the stories' data may still be on the flash";
    case K::kStoryErased: return Quoted(t, p.entry) + ": every byte of its data is erased";
  }
  // Reached only by a kind that no case lists, since the switch has no default.
  return "unknown problem";
}

std::vector<std::string> DescribeProblems(const TableInspection& t) {
  std::vector<std::string> out;
  for (const TableProblem& p : t.problems) out.push_back(DescribeProblem(t, p));
  return out;
}

// Stated as an exclusion, so a kind added later counts as breaking the table until it is excepted
// here.
bool BreaksTable(const TableProblem& p) { return p.kind != TableProblem::Kind::kStoryErased; }

std::optional<std::string> DamagedTableLine() {
  TableInspection t = InspectPlayerTable(false);
  // nullopt here does not mean a valid table, only that there is nothing to say about one.
  if (!t.identified) return std::nullopt;  // the commands name the chip themselves
  // Without a table the data area tells a blank flash from a lost table;
  // a table that reads is not worth reading the stories for.
  if (!t.present || !t.readable) t = InspectPlayerTable(true);
  std::vector<std::string> broken;
  // Filtering comes before counting, so erased stories neither appear in the line nor add to its
  // number. The list is that of the second inspection if one was made, as it replaces the first.
  for (const TableProblem& p : t.problems)
    if (BreaksTable(p)) broken.push_back(DescribeProblem(t, p));
  if (broken.empty()) return std::nullopt;
  std::string line = "the player's file table is damaged: " + broken.front();
  // The first problem is already spelled out, so the count leaves it out: two broken give "(and 1
  // more problem)", three give "(and 2 more problems)".
  if (broken.size() > 1)
    line += " (and " + std::to_string(broken.size() - 1) + " more problem" + (broken.size() > 2 ? "s" : "") + ")";
  return line + "; see 'taledeck flash check'";
}

}  // namespace cli
