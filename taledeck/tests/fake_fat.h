// A scripted file table standing in for the real one, for the paths the
// emulated player cannot reach (results the real table never gives) and for
// exact call-order checks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hvc208fat/hvc208fat.h"

namespace fake {

struct StoredFile {
  std::u16string name;  // up to 15 units are copied into the record
  std::uint32_t size = 0;
};

struct ListedFile {
  std::u16string name;
  std::uint32_t size = 0;
  bool isNew = false;
};

struct FileTable {
  bool attached = true;
  std::deque<bool> checkAnswers;  // consumed first; then `attached`
  bool openFails = false;
  std::uint32_t flashInfoResult = 0;
  std::uint32_t dataAreaSize = 8126464;
  std::uint32_t fileInfoResult = 0;
  std::vector<StoredFile> files;
  std::deque<std::uint32_t> setResults;  // consumed first; then 0
  std::uint32_t defragResult = 0;
  std::uint32_t writeResult = 0;
  std::uint32_t syncResult = 0;
  std::uint8_t battery = 1;
  std::function<void()> onSetFileInfo;  // runs after a successful SetFileInfo

  std::vector<std::string> calls;
  std::vector<std::vector<ListedFile>> setLists;  // every list handed to SetFileInfo
  std::vector<std::uint8_t> written;
  std::vector<FlashKind> kinds;
  int openHandles = 0;
  std::set<FileInfo*> liveNodes;  // handed out, not yet freed
  std::vector<std::unique_ptr<int>> tokens;  // `file` values
};

FileTable& Table();
void Reset();
// Back to a plain attached player, keeping what is handed out.
void ResetKnobs();
// The calls after the open steps, joined by spaces.
std::string CallsAfter(std::size_t index);

}  // namespace fake
