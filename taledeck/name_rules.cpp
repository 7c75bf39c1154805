/*
 * Cuts names to a number of UTF-16 units and appends "~N" until a name matches none in a given
 * list, ignoring case. The plain cut and the stem cut go through one routine, which keeps
 * surrogate pairs whole.
 */
#include "taledeck/name_rules.h"

#include <algorithm>

#include "platform/text.h"

namespace taledeck {

std::u16string CutAtWholeCharacters(std::u16string_view name, std::size_t units) {
  if (name.size() <= units) return std::u16string(name);
  const auto high = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
  const auto low = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
  // name[units] exists here, as the name is longer than units.
  if (units > 0 && high(name[units - 1]) && low(name[units])) --units;
  return std::u16string(name.substr(0, units));
}

std::u16string CutName(std::u16string_view name) { return CutAtWholeCharacters(name, kMaxNameChars); }

std::u16string UniqueName(std::u16string name, std::size_t count,
                          const std::function<std::u16string(std::size_t)>& nameAt) {
  int counter = 1;
  std::size_t suffixLength = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!plat::EqualsIgnoreCase(std::u16string_view(CutName(nameAt(i))), std::u16string_view(name))) continue;
    std::u16string base = name;
    // Drops the previous round's suffix, so a taken "Bear~1" becomes "Bear~2", not "Bear~1~2".
    if (suffixLength > 0) base.resize(base.size() - std::min(suffixLength, base.size()));
    const std::string digits = std::to_string(counter++);
    std::u16string suffix(1, u'~');
    suffix.append(digits.begin(), digits.end());
    suffixLength = suffix.size();
    name = CutAtWholeCharacters(base, kMaxNameChars - std::min(suffixLength, kMaxNameChars)) + suffix;
    // ++i wraps this to 0; the new name may match one already passed.
    i = static_cast<std::size_t>(-1);  // compare again from the first name
  }
  return name;
}

}  // namespace taledeck
