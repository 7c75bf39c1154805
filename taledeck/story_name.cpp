/*
 * Reads and writes the fixed-size names of table records, takes names out of paths, and makes a
 * new name unique among the listed stories. MakeUniqueStoryName builds on the others: it reads a
 * listed name with RecordName, cuts it with CutName and compares without case. The stems it
 * shortens are cut at whole characters too, so no surrogate pair is split.
 */
#include "taledeck/story_name.h"

#include <algorithm>

#include "platform/text.h"
#include "taledeck/story_table.h"

namespace taledeck {

std::u16string RecordName(const FileInfo& record) {
  std::size_t n = 0;
  while (n < std::size(record.name) && record.name[n] != 0) ++n;
  return std::u16string(record.name, record.name + n);  // wchar_t on Windows
}

void SetRecordName(FileInfo& record, std::u16string_view name) {
  const std::size_t n = std::min(name.size(), kMaxNameChars);
  std::fill(std::begin(record.name), std::end(record.name), u'\0');
  std::copy_n(name.data(), n, record.name);
}

std::u16string CutAtWholeCharacters(std::u16string_view name, std::size_t units) {
  if (name.size() <= units) return std::u16string(name);
  const auto high = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
  const auto low = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
  if (units > 0 && high(name[units - 1]) && low(name[units])) --units;
  return std::u16string(name.substr(0, units));
}

std::u16string CutName(std::u16string_view name) { return CutAtWholeCharacters(name, kMaxNameChars); }

std::u16string FileTitle(std::u16string_view fileName) {
  // Only the last dot counts: "a.b.wav" gives "a.b", and ".wav" an empty title.
  const std::size_t dot = fileName.find_last_of(u'.');
  return std::u16string(dot == std::u16string_view::npos ? fileName : fileName.substr(0, dot));
}

std::u16string FileNameOfPath(std::u16string_view path) {
  const std::size_t sep = path.find_last_of(u"/\\");
  return std::u16string(sep == std::u16string_view::npos ? path : path.substr(sep + 1));
}

void MakeUniqueStoryName(std::u16string& name) {
  auto& list = StoryList();
  const std::size_t count = list.size();
  int counter = 1;
  std::size_t suffixLength = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!plat::EqualsIgnoreCase(std::u16string_view(CutName(RecordName(*list[i]))), std::u16string_view(name)))
      continue;
    std::u16string base = name;
    // The old suffix goes first, so "Story~1" becomes "Story~2" and not "Story~1~2".
    if (suffixLength > 0) base.resize(base.size() - std::min(suffixLength, base.size()));
    const std::string digits = std::to_string(counter++);
    std::u16string suffix(1, u'~');
    suffix.append(digits.begin(), digits.end());
    suffixLength = suffix.size();
    // The stem makes room for the suffix: "ABCDEFGHIJKLMN", if taken, becomes "ABCDEFGHIJKL~1".
    name = CutAtWholeCharacters(base, kMaxNameChars - std::min(suffixLength, kMaxNameChars)) + suffix;
    // The new name may match a story already passed; the loop's increment wraps this value to 0.
    i = static_cast<std::size_t>(-1);  // compare again from the first story
  }
}

}  // namespace taledeck
