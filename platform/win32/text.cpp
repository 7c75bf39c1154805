#include "platform/text.h"

#include <windows.h>

#include <climits>
#include <optional>
#include <string>

#include "platform/win32/win_strings.h"

namespace plat {
namespace {

// The code page that a narrow path handed to a codec library is in: the
// calling thread's ANSI code page, which the story library narrows with.
UINT ThreadCodePage() {
  // CP_THREAD_ACP, resolved so that the UTF-8 case can be told apart.
  CPINFOEXW info{};
  if (GetCPInfoExW(CP_THREAD_ACP, 0, &info)) return info.CodePage;
  return GetACP();
}

bool HasLoneSurrogate(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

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

namespace {

// No best fit: "Bär" must not turn into the name of another file, "Bar".
std::string ToCodePage(UINT cp, std::u16string_view in, bool* replaced) {
  if (replaced) *replaced = false;
  if (in.empty()) return {};
  if (in.size() > INT_MAX / 4) return {};
  const std::wstring w = HostWide(in);
  const int n = static_cast<int>(w.size());
  const bool utf8 = cp == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL used = FALSE;
  BOOL* usedOut = utf8 ? nullptr : &used;
  const char* fallback = utf8 ? nullptr : "?";
  int bytes = WideCharToMultiByte(cp, flags, w.data(), n, nullptr, 0, fallback, usedOut);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(cp, flags, w.data(), n, out.data(), bytes, fallback, usedOut);
  if (utf8 && HasLoneSurrogate(in)) used = TRUE;
  if (replaced) *replaced = used != FALSE;
  return out;
}

}  // namespace

std::string WideToNarrow(std::u16string_view in, bool* replaced) { return ToCodePage(ThreadCodePage(), in, replaced); }

std::optional<std::string> NarrowFromPath(std::string_view path) {
  bool replaced = false;
  std::string out = ToCodePage(CP_ACP, Utf8ToWide(path), &replaced);
  if (replaced || (out.empty() && !path.empty())) return std::nullopt;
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

// A lone surrogate has no UTF-8 form; an empty path opens nothing, where
// U+FFFD in its place could name another file.
std::string PathFromWide(std::u16string_view wide) { return HasLoneSurrogate(wide) ? std::string() : WideToUtf8(wide); }

std::u16string WideFromPath(std::string_view path) { return Utf8ToWide(path); }

// Bytes the code page does not define give an empty path, which opens
// nothing, rather than a stand-in character that another file's name holds.
std::string PathFromNarrow(std::string_view narrow) {
  if (narrow.empty() || narrow.size() > INT_MAX) return {};
  const int n = static_cast<int>(narrow.size());
  int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), n, nullptr, 0);
  if (units <= 0) return {};
  std::wstring w(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), n, w.data(), units);
  return win::Path(w);
}

std::string NarrowEncodingName() { return "code page " + std::to_string(ThreadCodePage()); }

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

std::wstring Wide(std::string_view path) { return HostWide(Utf8ToWide(path)); }

std::string Path(std::wstring_view wide) {
  std::u16string u;
  u.reserve(wide.size());
  for (wchar_t c : wide) u.push_back(static_cast<char16_t>(c));
  return PathFromWide(u);
}

}  // namespace win
}  // namespace plat
