// How a story's name is cut and made unique, as the player's software
// names stories. Shared by the story library and the host, which builds a
// whole table's names ahead of one write.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace taledeck {

inline constexpr std::size_t kMaxNameChars = 14;

// At most `units` UTF-16 units of name, never half a surrogate pair.
std::u16string CutAtWholeCharacters(std::u16string_view name, std::size_t units);
// The first 14 units of name, cut at whole characters.
std::u16string CutName(std::u16string_view name);

// `name` made to differ, ignoring case, from each of the `count` names that
// `nameAt` gives (each as cut to 14 units): "~N" appended, the stem cut so
// that the name keeps 14 units, and every name compared again after each
// change.
std::u16string UniqueName(std::u16string name, std::size_t count,
                          const std::function<std::u16string(std::size_t)>& nameAt);

}  // namespace taledeck
