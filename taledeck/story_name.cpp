/*
 * Moves names between strings and the fixed arrays of story records, takes titles out of paths,
 * and feeds the listed stories' names to UniqueName.
 */
#include "taledeck/story_name.h"

#include <algorithm>
#include <utility>

#include "taledeck/story_table.h"

namespace taledeck {

std::u16string RecordName(const FileInfo& record) {
  std::size_t n = 0;
  while (n < std::size(record.name) && record.name[n] != 0) ++n;
  return std::u16string(record.name, record.name + n);  // wchar_t on Windows
}

void SetRecordName(FileInfo& record, std::u16string_view name) {
  const std::size_t n = std::min(name.size(), kMaxNameChars);
  // Zeroing the whole array first ends the name for RecordName, even when a shorter one replaces a
  // longer.
  std::fill(std::begin(record.name), std::end(record.name), u'\0');
  std::copy_n(name.data(), n, record.name);
}

std::u16string FileTitle(std::u16string_view fileName) {
  const std::size_t dot = fileName.find_last_of(u'.');
  return std::u16string(dot == std::u16string_view::npos ? fileName : fileName.substr(0, dot));
}

std::u16string FileNameOfPath(std::u16string_view path) {
  const std::size_t sep = path.find_last_of(u"/\\");
  return std::u16string(sep == std::u16string_view::npos ? path : path.substr(sep + 1));
}

void MakeUniqueStoryName(std::u16string& name) {
  const auto& list = StoryList();
  // The story being named must not be listed yet, or its own name would count as taken.
  name = UniqueName(std::move(name), list.size(), [&](std::size_t i) { return RecordName(*list[i]); });
}

}  // namespace taledeck
