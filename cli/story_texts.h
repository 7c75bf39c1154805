// What the story library reports, as the host prints it.
#pragma once

#include <cstdint>
#include <string>

#include "hvc208fat/hvc208fat.h"

namespace cli {

struct StatusTexts {
  std::string message, step;
};

// The library hands a call's texts to the next call; these calls only
// collect them. Story 0 is refused before anything changes (the table is
// re-opened, which writes a table that a failed write left pending).
StatusTexts StoryStatusTexts();
StatusTexts ConversionStatusTexts();

// One line for a failed open_fat result.
std::string OpenFailureText(std::int32_t code);

// A record's name as UTF-8.
std::string StoryName(const FileInfo& record);

}  // namespace cli
