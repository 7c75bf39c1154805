// Story titles as the player stores them: 14 UTF-16 units at most, whole
// characters only, no control characters; and display widths for tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// Units of a story name on the flash.
inline constexpr std::size_t kTitleUnits = 14;

struct Title {
  std::string utf8;   // the title as stored (cut to whole characters)
  bool cut = false;   // characters were dropped to fit
  std::string error;  // set when the title cannot be used
};

// Checks a title given by the user or taken from a file name: it must be
// valid UTF-8, non-empty, free of control characters and path separators,
// and is cut after the last whole character that fits in kTitleUnits.
Title MakeTitle(std::string_view utf8);

// Columns that a UTF-8 text takes on a terminal (wide East Asian
// characters and emoji count 2, combining marks 0). Invalid bytes count 1.
std::size_t DisplayWidth(std::string_view utf8);

// The text followed by spaces up to `width` columns.
std::string PadToWidth(std::string_view utf8, std::size_t width);

}  // namespace cli
