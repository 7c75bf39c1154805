// Any bytes as a stored file table and a run of story calls over the
// scripted file table: listing, replacement (with failing table calls),
// device queries. Every run ends with every record returned and the table
// closed; the story list is always a finite chain.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "platform/text.h"
#include "taledeck/taledeck.h"
#include "taledeck/tests/fake_fat.h"

namespace fs = std::filesystem;

namespace {

// Every open names the stories afresh, comparing each name with all the
// others and starting over whenever one is taken: with a long table of one
// name (what an input of zeros gives) one run took a tenth of a second.
// So a table holds fewer than 48 stories (enough to replace slots 1 to 18,
// and to add past the end); a name may be given to three stories, or in a
// short table one name to eleven (up to the suffix ~10), and further ones
// are made distinct; and a run makes at most eight calls, which still mixes
// every kind of call.
constexpr int kMaxStories = 48;
constexpr int kMaxOps = 8;
constexpr int kMaxSameName = 3;
constexpr int kMaxSameNameOnce = 11;
constexpr int kShortTable = 16;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Next24() { return Next() | (Next() << 8) | (static_cast<std::uint32_t>(Next()) << 16); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Staging copies land in the current directory: keep them in a folder of
// the fuzzer's own.
void EnterScratchFolder() {
  static const bool entered = [] {
    const fs::path dir = fs::temp_directory_path() / "td_story_fuzz";
    fs::create_directories(dir);
    fs::current_path(dir);
    return true;
  }();
  static_cast<void>(entered);
}

void CheckChain(FileInfo* first) {
  std::size_t n = 0;
  for (FileInfo* r = first; r; r = r->next)
    if (++n > 100000) std::abort();  // a cycle
}

void OpenAndCheck() {
  std::uint32_t total = 0, used = 0;
  FileInfo* first = nullptr;
  if (open_fat(&total, &used, &first) == 0) CheckChain(first);
}

void Replace(Bytes& in) {
  const std::uint32_t slot = in.Next();
  const std::size_t size = in.Next() * 97u + in.Next();
  std::ofstream("story.bin", std::ios::binary) << std::string(size, 's');
  auto& t = fake::Table();
  for (int i = in.Next() % 3; i > 0; --i) t.setResults.push_back(in.Next() % 4);
  t.writeResult = in.Next() % 4 == 0 ? 1 : 0;
  t.syncResult = in.Next() % 4 == 0 ? 1 : 0;
  std::vector<TDWCHAR> message(TALEDECK_STATUS_CHARS), step(TALEDECK_STATUS_CHARS);
  replace_story(slot, TD_WIDE("story.bin"), message.data(), step.data());
  if (message.back() != 0 || step.back() != 0) std::abort();  // the texts stay inside their buffers
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnterScratchFolder();
  fake::Reset();
  Bytes in(data, size);
  auto& t = fake::Table();
  std::map<std::u16string, int> seen;  // by the name a story shows
  const std::u16string* often = nullptr;  // the name given more than kMaxSameName times
  const int stories = in.Next() % kMaxStories;
  for (int files = stories; files > 0; --files) {
    std::u16string name;
    for (int k = in.Next() % 20; k > 0; --k) name.push_back(static_cast<char16_t>(in.Next() | (in.Next() << 8)));
    const auto shown = seen.try_emplace(name.substr(0, std::min<std::size_t>(name.find(u'\0'), 14)), 0).first;
    const int times = ++shown->second;
    if (times > kMaxSameName && !often && stories <= kShortTable) often = &shown->first;
    if (times > (often == &shown->first ? kMaxSameNameOnce : kMaxSameName))
      name.insert(name.begin(), static_cast<char16_t>(0xE000 + files));  // a private-use mark, one per story
    t.files.push_back({name, in.Next24()});
  }
  t.dataAreaSize = in.Next24() << 4;
  for (int op = 0; op < kMaxOps && !in.Empty(); ++op) {
    switch (in.Next() % 6) {
      case 0: OpenAndCheck(); break;
      case 1: Replace(in); break;
      case 2: check_device(); break;
      case 3: {
        std::int32_t level = 0;
        get_battery_value(&level);
        break;
      }
      case 4: t.attached = !t.attached; break;
      case 5:
        t.fileInfoResult = in.Next() % 3;
        t.flashInfoResult = in.Next() % 3;
        t.openFails = in.Next() % 4 == 0;
        break;
    }
  }
  // Closing takes every record back.
  fake::ResetKnobs();
  OpenAndCheck();
  t.attached = false;
  OpenAndCheck();
  if (!t.liveNodes.empty() || t.openHandles != 0) std::abort();
  fake::Reset();
  return 0;
}
