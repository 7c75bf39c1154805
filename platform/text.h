// Conversions between UTF-16, UTF-8 and the process's narrow encoding.
#pragma once

#include <cstddef>
#include <optional>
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

// UTF-16 to the narrow encoding of the codec libraries' paths: the multibyte
// encoding of the process locale on Linux, the calling thread's ANSI code
// page on Windows (no best-fit look-alikes). A character the encoding
// cannot hold becomes '?'. Sets *replaced when any character was replaced.
std::string WideToNarrow(std::u16string_view wide, bool* replaced = nullptr);
// The reverse (Windows: the system's ANSI code page); invalid bytes become
// U+FFFD.
std::u16string NarrowToWide(std::string_view narrow);
// The name of that narrow encoding for messages: "code page 932", "UTF-8".
std::string NarrowEncodingName();

// Paths inside the project are std::string in the platform's own form:
// Linux the bytes the file system takes (UTF-8 from wide strings); Windows
// UTF-8, which every platform call turns into the wide path it opens, so no
// name is lost on the way.
//
// A path from a wide string; on Windows a lone surrogate gives an empty
// path, which opens nothing.
std::string PathFromWide(std::u16string_view wide);
// A path handed to a narrow export (HalviCodec, HvxQuarnDec, Toneshaper):
// Linux as it stands; Windows from the system's ANSI code page, empty when
// its bytes are not valid there.
std::string PathFromNarrow(std::string_view narrow);
// The reverse, for a caller of those exports: Linux as it stands; Windows
// in the system's ANSI code page, nullopt when a character of the name is
// not in it (no export could open the file by that name).
std::optional<std::string> NarrowFromPath(std::string_view path);
// A narrow export's path argument through PathFromNarrow; null stays null.
class NarrowPathArg {
 public:
  explicit NarrowPathArg(const char* narrow) : null_(narrow == nullptr) {
    if (narrow) path_ = PathFromNarrow(narrow);
  }
  const char* get() const { return null_ ? nullptr : path_.c_str(); }

 private:
  bool null_;
  std::string path_;
};

// The wide strings of the exports (TDWCHAR: char16_t on Linux, wchar_t on
// Windows) hold the same UTF-16 units under another type.
std::basic_string<TDWCHAR> HostWide(std::u16string_view s);
// The reverse of PathFromWide: a path (or argument) of the platform's form
// as UTF-16.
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
