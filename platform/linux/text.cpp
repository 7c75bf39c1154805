/*
 * Converts between UTF-16, UTF-8 paths and the narrow encoding of the C locale, and folds case.
 * The narrow conversions follow the locale that setlocale last chose, whereas paths are UTF-8
 * throughout and folding uses a locale of its own. Input that cannot be converted is replaced, so
 * a conversion always yields a string. The casts between wchar_t and code points rely on Linux's
 * 32-bit wchar_t.
 */
#include "platform/text.h"

#include <climits>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <langinfo.h>
#include <locale.h>

namespace plat {
namespace {

// Created once and kept for the life of the process, so folding does not change with setlocale.
locale_t FoldingLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

std::string WideToNarrow(std::u16string_view in, bool* replaced) {
  if (replaced) *replaced = false;
  std::string out;
  std::mbstate_t st{};
  char buf[MB_LEN_MAX > 8 ? MB_LEN_MAX : 8];
  std::size_t i = 0;
  while (i < in.size()) {
    char32_t c = NextCodePointOf(in, i);
    std::size_t n = (c >= 0xD800 && c <= 0xDFFF) ? static_cast<std::size_t>(-1)
                                                   : std::wcrtomb(buf, static_cast<wchar_t>(c), &st);
    if (n == static_cast<std::size_t>(-1)) {
      // A failed conversion leaves the state unspecified; it must be reset before the next
      // character.
      st = std::mbstate_t{};
      out.push_back('?');
      if (replaced) *replaced = true;
    } else {
      out.append(buf, n);
    }
  }
  return out;
}

std::u16string NarrowToWide(std::string_view in) {
  std::u16string out;
  std::mbstate_t st{};
  std::size_t i = 0;
  while (i < in.size()) {
    wchar_t wc;
    std::size_t n = std::mbrtowc(&wc, in.data() + i, in.size() - i, &st);
    // A sequence cut off at the end counts as bad too, and each step skips one byte: in a UTF-8
    // locale a final E2 82 becomes two U+FFFD.
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      st = std::mbstate_t{};
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (n == 0) n = 1;  // embedded NUL
    AppendCodePoint(out, static_cast<char32_t>(wc));
    i += n;
  }
  return out;
}

std::string PathFromWide(std::u16string_view wide) { return WideToUtf8(wide); }

std::u16string WideFromPath(std::string_view path) { return Utf8ToWide(path); }

std::string PathFromNarrow(std::string_view narrow) { return std::string(narrow); }

std::optional<std::string> NarrowFromPath(std::string_view path) { return std::string(path); }

std::string NarrowEncodingName() {
  const char* set = nl_langinfo(CODESET);
  return set && *set ? set : "ASCII";
}

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
  // Half of a surrogate pair has no case of its own, so characters above U+FFFF stay unfolded.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  locale_t loc = FoldingLocale();
  wint_t l = towlower_l(static_cast<wint_t>(c), loc);
  // Keep the mapping within one unit, as simple folding does.
  return l <= 0xFFFF ? static_cast<char16_t>(l) : c;
}

}  // namespace plat
