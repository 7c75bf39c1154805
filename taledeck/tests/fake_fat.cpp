/*
 * Scripted HVC208_FAT_ functions that answer from one shared in-memory table instead of a flash
 * chip. A test fills the table with stored files and results, runs the code under test, then reads
 * back the call log, the lists and the bytes it received. Listing nodes stay in `liveNodes` and
 * opened handles in `openHandles` until they are given back, so a test can prove that nothing
 * leaks. All the functions except HVC208_FAT_FreeFileInfo append to the call log.
 */
#include "taledeck/tests/fake_fat.h"

#include <algorithm>
#include <memory>

namespace fake {

FileTable& Table() {
  static FileTable table;
  return table;
}

void Reset() {
  FileTable& t = Table();
  // The set holds raw pointers, so the nodes must go before the table is overwritten.
  for (FileInfo* n : t.liveNodes) delete n;
  t = FileTable{};
}

// Leaves files, call log, live nodes and handle count alone, so code that still holds records can
// give them back afterwards.
void ResetKnobs() {
  FileTable& t = Table();
  FileTable plain;
  t.attached = plain.attached;
  t.checkAnswers.clear();
  t.openFails = false;
  t.flashInfoResult = 0;
  t.dataAreaSize = plain.dataAreaSize;
  t.fileInfoResult = 0;
  t.setResults.clear();
  t.defragResult = t.writeResult = t.syncResult = 0;
  t.battery = 1;
  t.onSetFileInfo = nullptr;
}

std::string CallsAfter(std::size_t index) {
  std::string out;
  for (std::size_t i = index; i < Table().calls.size(); ++i) out += (out.empty() ? "" : " ") + Table().calls[i];
  return out;
}

}  // namespace fake

namespace {

struct Volume {
  int id;
};

void Call(const std::string& what) { fake::Table().calls.push_back(what); }

// Each call yields a new non-null address. The ints sit behind unique_ptr, so addresses already
// handed out stay valid when the vector grows.
void* Token() {
  auto& tokens = fake::Table().tokens;
  tokens.push_back(std::make_unique<int>(0));
  return tokens.back().get();
}

}  // namespace

TD_API uint32_t TD_CALL HVC208_FAT_CheckDevice(void*) {
  Call("CheckDevice");
  auto& t = fake::Table();
  // With `checkAnswers` {true} and `attached` false, the first check finds a player and the next
  // one does not.
  if (!t.checkAnswers.empty()) {
    bool a = t.checkAnswers.front();
    t.checkAnswers.pop_front();
    return a ? 1 : 0;
  }
  return t.attached ? 1 : 0;
}

TD_API HVC208_FAT_HANDLE TD_CALL HVC208_FAT_OpenFAT(int32_t device, const FlashKind* kinds, int32_t count,
                                                     uint32_t dataStart, uint32_t clusterSize) {
  Call("OpenFAT " + std::to_string(device) + " " + std::to_string(count) + " " + std::to_string(dataStart) + " " +
       std::to_string(clusterSize));
  auto& t = fake::Table();
  t.kinds.assign(kinds, kinds + count);
  if (t.openFails) return nullptr;
  ++t.openHandles;
  static Volume volume{1};
  return &volume;
}

TD_API uint32_t TD_CALL HVC208_FAT_CloseFAT(HVC208_FAT_HANDLE) {
  Call("CloseFAT");
  --fake::Table().openHandles;
  return 0;
}

TD_API uint32_t TD_CALL HVC208_FAT_GetFlashInfo(HVC208_FAT_HANDLE, FlashInfo* info) {
  Call("GetFlashInfo");
  auto& t = fake::Table();
  if (t.flashInfoResult == 0) *info = FlashInfo{t.dataAreaSize, 1024};
  return t.flashInfoResult;
}

TD_API uint32_t TD_CALL HVC208_FAT_GetFileInfo(HVC208_FAT_HANDLE, FileInfo** head) {
  Call("GetFileInfo");
  auto& t = fake::Table();
  if (t.fileInfoResult != 0) return t.fileInfoResult;
  // `link` points at the pointer to fill next, which keeps the list in the order of `files`.
  FileInfo** link = head;
  *head = nullptr;
  for (const auto& f : t.files) {
    auto* n = new FileInfo{};
    t.liveNodes.insert(n);
    n->file = Token();
    n->size = f.size;
    std::copy_n(f.name.begin(), std::min<std::size_t>(f.name.size(), 15), n->name);
    *link = n;
    link = &n->next;
  }
  return 0;
}

TD_API uint32_t TD_CALL HVC208_FAT_SetFileInfo(HVC208_FAT_HANDLE, FileInfo* head) {
  Call("SetFileInfo");
  auto& t = fake::Table();
  std::vector<fake::ListedFile> list;
  for (FileInfo* n = head; n; n = n->next) {
    std::u16string name(n->name, std::find(n->name, n->name + 15, u'\0'));
    // `isNew` has to be noted here, before the loop below gives new records their token.
    list.push_back({name, n->size, n->file == nullptr});
  }
  t.setLists.push_back(list);
  std::uint32_t result = 0;
  if (!t.setResults.empty()) {
    result = t.setResults.front();
    t.setResults.pop_front();
  }
  // Only an accepted list gets tokens; HVC208_FAT_WriteFileData refuses a record whose `file` is
  // still null.
  if (result == 0)
    for (FileInfo* n = head; n; n = n->next)
      if (!n->file) n->file = Token();
  if (result == 0 && t.onSetFileInfo) t.onSetFileInfo();
  return result;
}

TD_API uint32_t TD_CALL HVC208_FAT_FreeFileInfo(HVC208_FAT_HANDLE handle, FileInfo* head) {
  if (!handle) return 3;
  while (head) {
    FileInfo* next = head->next;
    // Records the caller allocated itself are not in the set: they are stepped over, not deleted.
    if (fake::Table().liveNodes.erase(head)) delete head;
    head = next;
  }
  return 0;
}

TD_API uint32_t TD_CALL HVC208_FAT_ReadFileData(HVC208_FAT_HANDLE, void*, void*, uint32_t*, ProgressCallback) {
  Call("ReadFileData");
  return 1;
}

TD_API uint32_t TD_CALL HVC208_FAT_WriteFileData(HVC208_FAT_HANDLE, void* file, const void* data, uint32_t length,
                                                  ProgressCallback progress) {
  Call("WriteFileData " + std::to_string(length) + (progress ? " progress" : ""));
  auto& t = fake::Table();
  // A refused write is still in the call log, but `written` keeps its earlier bytes.
  if (!file) return 1;
  const auto* p = static_cast<const std::uint8_t*>(data);
  t.written.assign(p, p + length);
  return t.writeResult;
}

TD_API uint32_t TD_CALL HVC208_FAT_Defragment(HVC208_FAT_HANDLE, DefragProgressCallback progress, int32_t user) {
  Call(std::string("Defragment") + (progress ? " progress" : "") + " " + std::to_string(user));
  return fake::Table().defragResult;
}

TD_API uint32_t TD_CALL HVC208_FAT_Sync(HVC208_FAT_HANDLE) {
  Call("Sync");
  return fake::Table().syncResult;
}

TD_API uint32_t TD_CALL HVC208_FAT_SetHardwareParameter(HVC208_FAT_HANDLE, uint32_t a, uint32_t b, uint32_t c) {
  Call("SetHardwareParameter " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  return 0;
}

TD_API uint8_t TD_CALL HVC208_FAT_GetBatteryValue(uint32_t value) {
  Call("GetBatteryValue " + std::to_string(value));
  return fake::Table().battery;
}
