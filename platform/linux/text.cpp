#include "platform/text.h"

#include <climits>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <locale.h>

namespace plat {
namespace {

// Decodes one code point from UTF-16; lone surrogates come back as is.
char32_t NextCodePoint(std::u16string_view s, std::size_t& i) {
  char32_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < s.size()) {
    char32_t d = s[i];
    if (d >= 0xDC00 && d <= 0xDFFF) {
      ++i;
      return 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
    }
  }
  return c;
}

void AppendWide(std::u16string& out, char32_t c) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

locale_t FoldingLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

std::size_t WideLength(const char16_t* s) {
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

std::u16string WideFromPtr(const char16_t* s) { return s ? std::u16string(s, WideLength(s)) : std::u16string(); }

std::u16string Utf8ToWide(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    char32_t c;
    int extra;
    if (b < 0x80) { c = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
    else { out.push_back(0xFFFD); ++i; continue; }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= in.size() || (static_cast<unsigned char>(in[i + k]) & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
    }
    if (!ok) { out.push_back(0xFFFD); ++i; continue; }
    i += extra + 1;
    AppendWide(out, c);
  }
  return out;
}

std::string WideToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) AppendUtf8(out, NextCodePoint(in, i));
  return out;
}

std::string WideToNarrow(std::u16string_view in, bool* replaced) {
  if (replaced) *replaced = false;
  std::string out;
  std::mbstate_t st{};
  char buf[MB_LEN_MAX > 8 ? MB_LEN_MAX : 8];
  std::size_t i = 0;
  while (i < in.size()) {
    char32_t c = NextCodePoint(in, i);
    std::size_t n = (c >= 0xD800 && c <= 0xDFFF) ? static_cast<std::size_t>(-1)
                                                   : std::wcrtomb(buf, static_cast<wchar_t>(c), &st);
    if (n == static_cast<std::size_t>(-1)) {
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
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      st = std::mbstate_t{};
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (n == 0) n = 1;  // embedded NUL
    AppendWide(out, static_cast<char32_t>(wc));
    i += n;
  }
  return out;
}

std::string PathFromWide(std::u16string_view wide) { return WideToUtf8(wide); }

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  locale_t loc = FoldingLocale();
  wint_t l = towlower_l(static_cast<wint_t>(c), loc);
  // Keep the mapping within one unit, as simple folding does.
  return l <= 0xFFFF ? static_cast<char16_t>(l) : c;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace plat
