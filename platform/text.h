// Conversions between UTF-16, UTF-8 and the process's narrow encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/wide_char.h"

namespace plat {

// Length of a zero-terminated UTF-16 string (0 for null).
std::size_t WideLength(const char16_t* s);

// Zero-terminated UTF-16 to a string; null gives an empty string.
std::u16string WideFromPtr(const char16_t* s);

std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);

// UTF-16 to the multibyte encoding of the process locale (the "ANSI code
// page"); a character the encoding cannot hold becomes '?'. Sets
// *replaced when any character was replaced.
std::string WideToNarrow(std::u16string_view wide, bool* replaced = nullptr);
// The reverse; invalid bytes become U+FFFD.
std::u16string NarrowToWide(std::string_view narrow);

// A file path from a wide string (the file system takes the same bytes as
// the narrow form, but never loses characters to '?').
std::string PathFromWide(std::u16string_view wide);

// Simple case folding of one UTF-16 unit, and comparisons built on it.
char16_t FoldCase(char16_t c);
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace plat
