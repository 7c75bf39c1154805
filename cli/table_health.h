// How the host judges the player's file table: the mount's own report
// (hvc208fat/table_inspection.h) in the words that flash check prints, and
// the one line that every command reading the table gives on a table that
// is not a valid one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hvc208fat/table_inspection.h"

namespace cli {

// The attached player's table as the file-table library mounts it.
hvcfat::TableInspection InspectPlayerTable(bool readData);

std::string DescribeProblem(const hvcfat::TableInspection& t, const hvcfat::TableProblem& p);
std::vector<std::string> DescribeProblems(const hvcfat::TableInspection& t);

// Problems that leave no valid table to read (a story whose data is erased
// still has its entry).
bool BreaksTable(const hvcfat::TableProblem& p);

// For the commands that read the table: nullopt when it is a valid table
// (a blank flash is an empty one), else "the player's file table is
// damaged: PROBLEM; see 'taledeck flash check'".
std::optional<std::string> DamagedTableLine();

}  // namespace cli
