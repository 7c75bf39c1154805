// UTF-8 and UTF-16 conversions and comparisons, the same on every platform.
#include "platform/text.h"

namespace plat {
namespace {

// Decodes one code point from UTF-16; lone surrogates come back as is.
char32_t NextCodePoint(std::u16string_view s, std::size_t& i) {
  // The caller must make sure that i is inside s; i moves on by one unit, or by two for a
  // surrogate pair.
  char32_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < s.size()) {
    char32_t d = s[i];
    if (d >= 0xDC00 && d <= 0xDFFF) {
      ++i;
      // Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      return 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
    }
  }
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  // UTF-8 cannot carry surrogates, so a lone one becomes the replacement character.
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Example: 0x20AC becomes E2 82 AC.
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

}  // namespace

void AppendCodePoint(std::u16string& out, char32_t c) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    // What is left after taking off 0x10000 fits 20 bits: the upper ten go into the first unit,
    // the lower ten into the second.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

char32_t NextCodePointOf(std::u16string_view s, std::size_t& i) { return NextCodePoint(s, i); }

std::size_t WideLength(const char16_t* s) {
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// A null pointer gives an empty string.
std::u16string WideFromPtr(const char16_t* s) { return s ? std::u16string(s, WideLength(s)) : std::u16string(); }

// Copies unit by unit, so a surrogate pair stays two elements whatever the width of TDWCHAR.
std::basic_string<TDWCHAR> HostWide(std::u16string_view s) { return {s.begin(), s.end()}; }

std::u16string Utf8ToWide(std::string_view in) {
  std::u16string out;
  // Enough for any input, as no byte yields more than one UTF-16 unit; a 4-byte sequence yields
  // two.
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    char32_t c;
    int extra;
    // The lead byte's high bits tell how many continuation bytes follow; a stray continuation byte
    // matches no case and is replaced.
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
    // Only the lead byte is skipped, so the byte that broke the sequence is read afresh: E2 41
    // gives U+FFFD and then "A".
    if (!ok) { out.push_back(0xFFFD); ++i; continue; }
    i += extra + 1;
    AppendCodePoint(out, c);
  }
  return out;
}

std::string WideToUtf8(std::u16string_view in) {
  std::string out;
  // Only a starting size: one unit can take up to three bytes.
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) AppendUtf8(out, NextCodePoint(in, i));
  return out;
}

// Folds single UTF-16 units, so the two halves of a surrogate pair are compared separately.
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
    // Only ASCII letters are folded, whatever the locale; bytes of longer UTF-8 sequences must
    // match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace plat
