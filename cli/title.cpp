/*
 * Decodes UTF-8 one character at a time and builds two things on that: MakeTitle, which accepts,
 * cuts or refuses a story title, and DisplayWidth, which sums terminal columns for PadToWidth.
 * Both walk the text with DecodeAt and advance by the length it returns. They differ on invalid
 * bytes: a title is refused, while a width counts the byte as one column and goes on.
 */
#include "cli/title.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace cli {

namespace {

// One decoded character; length 0 means the bytes at `at` are not UTF-8.
struct Decoded {
  char32_t cp = 0;
  std::size_t length = 0;
};

// `at` must be below s.size(), since the lead byte is read unchecked. Its high bits give the
// length n, and each following byte adds six bits: C3 A4 starts with 3 and becomes (3 << 6) | 0x24
// = 0xE4.
Decoded DecodeAt(std::string_view s, std::size_t at) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[at + i]); };
  const std::uint8_t lead = b(0);
  std::size_t n;
  char32_t cp;
  if (lead < 0x80) return {lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    n = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4;
    cp = lead & 0x07;
  } else {
    return {};
  }
  // Keeps the loop from reading past the end when the text stops in the middle of a character.
  if (at + n > s.size()) return {};
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, n};
}

struct Range {
  char32_t first, last;
};

// Zero-width: combining marks, joiners and variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

// Two columns: East Asian wide and full-width forms, emoji.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x2614, 0x2615},   {0x2648, 0x2653},
    {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F5},   {0x26FA, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F004, 0x1F004},
    {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD},
};

bool In(const Range* begin, const Range* end, char32_t cp) {
  // The tables have to stay sorted and free of overlaps. upper_bound finds the first range that
  // starts after cp, so the one before it is the sole candidate: 0x0301 stops at 0x0483 and is
  // found in 0x0300 to 0x036F.
  const Range* r = std::upper_bound(begin, end, cp, [](char32_t v, const Range& x) { return v < x.first; });
  return r != begin && cp <= std::prev(r)->last;
}

std::size_t Columns(char32_t cp) {
  if (In(std::begin(kZeroWidth), std::end(kZeroWidth), cp)) return 0;
  if (In(std::begin(kWide), std::end(kWide), cp)) return 2;
  return 1;
}

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029; }

}  // namespace

Title MakeTitle(std::string_view utf8) {
  Title t;
  std::size_t units = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const Decoded d = DecodeAt(utf8, at);
    if (d.length == 0) {
      t.error = "the title is not valid UTF-8";
      return t;
    }
    if (IsControl(d.cp)) {
      t.error = "the title holds a control character (tab, newline or similar)";
      return t;
    }
    if (d.cp == '/' || d.cp == '\\') {
      t.error = "the title holds a path separator";
      return t;
    }
    // From 0x10000 up a character takes a surrogate pair in UTF-16.
    const std::size_t need = d.cp >= 0x10000 ? 2 : 1;
    // Once `cut` is set nothing more is stored, so a later short character can't slip in behind a
    // dropped long one. The loop still runs on, and a bad character in the dropped tail refuses
    // the title too.
    if (!t.cut && units + need <= kTitleUnits) {
      units += need;
      t.utf8.append(utf8.substr(at, d.length));
    } else {
      t.cut = true;
    }
    at += d.length;
  }
  if (t.utf8.empty() || t.utf8 == "." || t.utf8 == "..")
    t.error = utf8.empty() ? "the title is empty" : "the title must be a usable file name";
  return t;
}

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const Decoded d = DecodeAt(utf8, at);
    if (d.length == 0) {
      ++width;
      ++at;
      continue;
    }
    width += Columns(d.cp);
    at += d.length;
  }
  return width;
}

std::string PadToWidth(std::string_view utf8, std::size_t width) {
  std::string out(utf8);
  const std::size_t w = DisplayWidth(utf8);
  // Both are unsigned: without this test a text wider than the column would make width - w wrap to
  // a huge count.
  if (w < width) out.append(width - w, ' ');
  return out;
}

}  // namespace cli
