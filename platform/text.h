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

// A file path from a wide string. Linux: UTF-8, the bytes the file system
// takes, so nothing is lost. Windows: the ANSI code page, as every narrow
// path of the project; a character it lacks becomes '?', which no file name
// holds, so such a path opens nothing rather than another file.
std::string PathFromWide(std::u16string_view wide);

// The wide strings of the exports (TDWCHAR: char16_t on Linux, wchar_t on
// Windows) hold the same UTF-16 units under another type.
std::basic_string<TDWCHAR> HostWide(std::u16string_view s);
// The reverse of PathFromWide: a path (or argument) in the process's narrow
// encoding as UTF-16.
std::u16string WideFromPath(std::string_view path);

#if defined(_WIN32)
std::size_t WideLength(const wchar_t* s);
std::u16string WideFromPtr(const wchar_t* s);
#endif

// For the platform's own conversions: one code point from UTF-16 at i
// (moving i past it; lone surrogates as they are), and one appended.
char32_t NextCodePointOf(std::u16string_view s, std::size_t& i);
void AppendCodePoint(std::u16string& out, char32_t c);

// Simple case folding of one UTF-16 unit, and comparisons built on it.
char16_t FoldCase(char16_t c);
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace plat
