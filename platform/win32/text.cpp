/*
 * Converts between UTF-16 and the ANSI code page, and folds single characters to lower case.
 * WideToNarrow and NarrowToWide do the conversions: each asks Windows for the needed length,
 * allocates, then converts. The path functions and the win helpers go through them and share their
 * limits, so empty or oversized input, or a failed length query, comes back as an empty string.
 */
#include "platform/text.h"

#include <windows.h>

#include <climits>

#include "platform/win32/win_strings.h"

namespace plat {
namespace {

// A UTF-8 code page has no default character to offer.
bool AnsiIsUtf8() { return GetACP() == CP_UTF8; }

}  // namespace

std::size_t WideLength(const wchar_t* s) {
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Null gives an empty string, since WideLength counts it as 0.
std::u16string WideFromPtr(const wchar_t* s) {
  std::u16string out;
  out.reserve(WideLength(s));
  for (std::size_t i = 0, n = WideLength(s); i < n; ++i) out.push_back(static_cast<char16_t>(s[i]));
  return out;
}

std::string WideToNarrow(std::u16string_view in, bool* replaced) {
  if (replaced) *replaced = false;
  if (in.empty()) return {};
  // With up to 4 bytes for a unit, the byte count still fits an int.
  if (in.size() > INT_MAX / 4) return {};
  const std::wstring w = HostWide(in);
  const int n = static_cast<int>(w.size());
  const bool utf8 = AnsiIsUtf8();
  BOOL used = FALSE;
  // Windows rejects a fallback character or a used flag for UTF-8, so both are null there and
  // replaced stays false.
  BOOL* usedOut = utf8 ? nullptr : &used;
  const char* fallback = utf8 ? nullptr : "?";
  // The explicit length keeps embedded NULs and adds no terminator to the count.
  int bytes = WideCharToMultiByte(CP_ACP, 0, w.data(), n, nullptr, 0, fallback, usedOut);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.data(), n, out.data(), bytes, fallback, usedOut);
  if (replaced) *replaced = used != FALSE;
  return out;
}

std::u16string NarrowToWide(std::string_view in) {
  if (in.empty() || in.size() > INT_MAX) return {};
  const int n = static_cast<int>(in.size());
  int units = MultiByteToWideChar(CP_ACP, 0, in.data(), n, nullptr, 0);
  if (units <= 0) return {};
  std::wstring w(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, in.data(), n, w.data(), units);
  std::u16string out;  // element by element: embedded NULs stay
  out.reserve(w.size());
  for (wchar_t c : w) out.push_back(static_cast<char16_t>(c));
  return out;
}

std::string PathFromWide(std::u16string_view wide) { return WideToNarrow(wide); }

std::u16string WideFromPath(std::string_view path) { return NarrowToWide(path); }

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
  // Half a surrogate pair has no case of its own.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  wchar_t in = static_cast<wchar_t>(c), out = in;
  // The invariant locale: the same folding whatever the user's language.
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, &in, 1, &out, 1, nullptr, nullptr, 0) != 1) return c;
  return static_cast<char16_t>(out);
}

namespace win {

std::wstring Wide(std::string_view ansi) { return HostWide(NarrowToWide(ansi)); }

std::string Ansi(std::wstring_view wide) {
  std::u16string u;
  u.reserve(wide.size());
  for (wchar_t c : wide) u.push_back(static_cast<char16_t>(c));
  return WideToNarrow(u);
}

}  // namespace win
}  // namespace plat
