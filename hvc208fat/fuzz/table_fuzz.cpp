// Fuzz target: the input is a few control bytes and then the table region
// of a small flash. The table is mounted, listed and read, one file is
// dropped and new ones added and written, the table is synced, the data
// area defragmented, and the result mounted again. Nothing may crash or
// hang; without an injected fault the files must survive every step.
//
// Input: [0] geometry, [1] fault (kind in the top 3 bits, call number in
// the low 5), [2] file to drop, [3..4] size of the new file / 4, [5] flags,
// then the bytes from flash address 0 on.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "hvc208fat/fat_volume.h"
#include "hvc208fat/fuzz/memory_flash.h"
#include "platform/byte_order.h"

namespace {

using hvcfat::FatVolume;
using hvcfat::MemoryFlash;

constexpr std::uint32_t kId = 0x11223344;
constexpr std::size_t kControl = 6;
constexpr std::size_t kTableBytes = 0x10000 + 512;
// Files are read whole up to this size: above the largest chip, so only a
// chain that names clusters again is cut, and small enough that the sizes
// of a damaged table do not spend each run filling buffers.
constexpr std::uint32_t kReadLimit = 1u << 20;

struct Geometry {
  std::uint32_t dataStart, capacity, sectorSize, clusterArg;
  bool checkData;  // erase units match the sectors, so data must survive
};

constexpr Geometry kGeometries[] = {
    {0x40000, 0x40000 + 16 * 4096, 4096, 1024, true},          // 4 clusters per sector
    {0x40000, 0x40000 + 8 * 65536, 65536, 1024, true},         // 64 per sector, large units
    {0x40000, 0x40000 + 10 * 4096 + 1536, 4096, 512, true},    // incomplete last sector
    {0x40000, 0x40000 + 16 * 4096, 4096, 0xFFFF, true},        // the default cluster size
    {0x40000, 0x40000 + 20 * 3000, 4096, 3000, false},         // sectors of 3000 bytes
    {0x40000, 0x40000 + 16 * 4096, 4096, 0, true},             // unmounted
    {0x40000, 0x40000 + 16 * 4096, 4096, 8192, true},          // unmounted
    {0x40000, 0x40000 + 16 * 4096, 4096, 64, false},           // 64 per sector, small units
    {0x8000, 0x8000 + 16 * 4096, 4096, 1024, true},            // a data area below the chain limit
    {0x40000, 0x40000 + 2 * 4096, 4096, 1024, true},           // two sectors only
};

void Check(bool condition) {
  if (!condition) std::abort();
}

void TD_CALL OnRead(std::uint32_t done, std::uint32_t total) { Check(done <= total); }
void TD_CALL OnDefrag(float percent, std::int32_t user) {
  Check(user == 7 && !std::isnan(percent) && percent >= 0.0f && percent <= 100.001f);
}

// Byte i of a file is (13 i + 101 seed + i / 512) ^ 0xA5 (mod 256). Within
// a block of 512 that is a row of 512 bytes picked by (101 seed + block)
// mod 256, so the file is copied together from 256 rows made once (byte by
// byte, files of a quarter megabyte took a good part of each run).
std::vector<std::uint8_t> Pattern(std::uint32_t size, std::uint32_t seed) {
  constexpr std::uint32_t kRow = 512;
  static const std::vector<std::uint8_t> rows = [] {
    std::vector<std::uint8_t> r(256 * kRow);
    for (std::uint32_t c = 0; c < 256; ++c)
      for (std::uint32_t k = 0; k < kRow; ++k) r[c * kRow + k] = static_cast<std::uint8_t>((k * 13 + c) ^ 0xA5);
    return r;
  }();
  std::vector<std::uint8_t> v(size);
  for (std::uint32_t at = 0; at < size; at += kRow) {
    const std::uint32_t row = (seed * 101 + at / kRow) & 0xFF;
    std::memcpy(v.data() + at, rows.data() + row * kRow, std::min(kRow, size - at));
  }
  return v;
}

struct Listed {
  std::vector<char16_t> name;
  bool readable = false;
  std::vector<std::uint8_t> data;
};

// Lists and reads every file of a volume (the nodes are freed again).
std::vector<Listed> ListAndRead(FatVolume& v, FileInfo** keep = nullptr) {
  std::vector<Listed> out;
  FileInfo* head = reinterpret_cast<FileInfo*>(1);
  const std::uint32_t r = v.GetFileInfo(&head);
  Check(r == 0 || head == nullptr);
  for (FileInfo* n = head; n; n = n->next) {
    Check(n->name[14] == 0);
    Listed l;
    l.name.assign(n->name, n->name + 14);
    // Read into one buffer for the process: a damaged table lists sizes
    // that most reads refuse, and a fresh buffer for each cost its filling.
    static std::vector<std::uint8_t> buffer(kReadLimit);
    std::uint32_t length = std::min(n->size, kReadLimit);
    const std::uint32_t wanted = length;
    if (v.ReadFileData(n->file, buffer.data(), &length, OnRead) == 0) {
      Check(length <= wanted);
      l.readable = length == wanted;
      if (l.readable) l.data.assign(buffer.begin(), buffer.begin() + length);
    }
    out.push_back(std::move(l));
  }
  if (keep) *keep = head;
  else v.FreeFileInfo(head);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kControl) return 0;
  const Geometry& g = kGeometries[data[0] % std::size(kGeometries)];
  const auto faultKind = static_cast<MemoryFlash::Fault>((data[1] >> 5) % 5);
  const std::uint32_t faultAt = data[1] & 31;
  const std::uint32_t dropAt = data[2];
  const std::uint32_t newSize = std::uint32_t{plat::LoadLe16(data + 3)} * 4;
  const std::uint8_t flags = data[5];
  data += kControl;
  size -= kControl;

  const FlashKind kinds[2] = {
      {"ROW0", {0x11, 0x22, 0x33, 0x44}, 0, 0, 0},
      {"CHIP", {0x11, 0x22, 0x33, 0x44}, g.capacity, g.sectorSize, 0},
  };
  // The chips and the copy live for the process and are reset each run.
  static MemoryFlash flash(0, kId), again(0, kId);
  static std::vector<std::uint8_t> before;
  flash.Reset(g.capacity);
  std::memcpy(flash.Bytes().data(), data, std::min({size, kTableBytes, std::size_t{g.capacity}}));
  before.assign(flash.Bytes().begin(), flash.Bytes().end());
  if (faultKind != MemoryFlash::Fault::kNone) flash.FailAt(faultKind, faultAt);

  bool unreadable = false, unmounted = false, changed = false;
  std::vector<Listed> original;
  std::vector<std::uint32_t> keptFrom;  // position in `original` of each file of the new list
  std::vector<std::vector<std::uint8_t>> written;  // data of each new file, in list order
  {
    auto v = std::make_unique<FatVolume>(flash, 0, g.clusterArg);
    v->Mount(kinds, 2, g.dataStart, g.clusterArg);
    FlashInfo info{};
    Check(v->GetFlashInfo(&info) == 0);
    unmounted = info.dataAreaSize == 0;

    FileInfo* head = nullptr;
    original = ListAndRead(*v, &head);
    FileInfo* probe = nullptr;
    unreadable = v->GetFileInfo(&probe) != 0;
    v->FreeFileInfo(probe);

    if (flags & 1) v->SetHardwareParameter(0x1234, 0x5678, 0x9ABC);
    if (flags & 2) {
      std::uint32_t a = 0, b = 0, c = 0;
      v->GetHardwareParameter(&a, &b, &c);
      Check(a <= 0xFFFF && b <= 0xFFFF && c <= 0xFFFF);
    }

    // The new list: every file but one, then a new file at the end.
    std::vector<FileInfo> nodes;
    std::size_t count = 0;
    for (FileInfo* n = head; n; n = n->next) ++count;
    nodes.reserve(count + 2);
    std::uint32_t position = 0;
    for (FileInfo* n = head; n; n = n->next, ++position) {
      if (count && position == dropAt % count && !(flags & 4)) continue;
      nodes.push_back(*n);
      keptFrom.push_back(position);
    }
    FileInfo fresh{};
    fresh.size = newSize;
    fresh.name[0] = u'F';
    fresh.name[1] = u'z';
    nodes.push_back(fresh);
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
    nodes.back().next = nullptr;
    v->FreeFileInfo(head);

    const std::uint32_t set = v->SetFileInfo(nodes.data());
    Check(set <= 2);
    bool ok = set == 0;
    if (ok) Check(nodes.back().file != nullptr);
    // A second change before the first one's file is written.
    if (ok && (flags & 8)) {
      FileInfo second{};
      second.size = newSize / 3 + 1;
      second.name[0] = u'S';
      nodes.back().next = &second;
      const std::uint32_t again = v->SetFileInfo(nodes.data());
      nodes.back().next = nullptr;
      if (again == 0) {
        Check(second.file != nullptr && second.file != nodes.back().file);
        nodes.push_back(second);
        nodes[nodes.size() - 2].next = &nodes.back();
      }
    }
    if (ok) {
      for (std::size_t i = keptFrom.size(); i < nodes.size(); ++i) {
        std::vector<std::uint8_t> bytes = Pattern(nodes[i].size, static_cast<std::uint32_t>(i));
        // One byte more than the file holds: only its size is written.
        bytes.push_back(0);
        ok = v->WriteFileData(nodes[i].file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), OnRead) == 0 && ok;
        bytes.pop_back();
        written.push_back(std::move(bytes));
      }
      ok = v->Sync() == 0 && ok;
    }
    changed = ok;
    if (!(flags & 16)) v->Defragment(OnDefrag, 7);
    if (flags & 32) v->InitProgramStates();
    if (flags & 64) v->Sync();
    // The destructor writes the table when something is pending.
  }

  // An unreadable table, or a volume that never mounted, leaves the flash
  // exactly as it was.
  if (unreadable || unmounted) Check(flash.Bytes() == before);

  // The result mounts and reads on a player plugged in again.
  again.Reset(g.capacity);
  std::memcpy(again.Bytes().data(), flash.Bytes().data(), g.capacity);
  FatVolume probe(again, 0, g.clusterArg);
  probe.Mount(kinds, 2, g.dataStart, g.clusterArg);
  const std::vector<Listed> after = ListAndRead(probe);
  // Until the table region is written the flash keeps the old table (the
  // mount reads the chains up to 0xFFFF, so the data area must lie above).
  if (!unreadable && !unmounted && g.dataStart >= kTableBytes && flash.LowestChange() >= g.dataStart) {
    Check(after.size() == original.size());
    for (std::size_t i = 0; i < after.size(); ++i) Check(after[i].name == original[i].name);
  }
  // Without an injected fault every file survives the change.
  if (changed && !flash.Faulted() && g.checkData) {
    Check(after.size() == keptFrom.size() + written.size());
    for (std::size_t i = 0; i < keptFrom.size(); ++i) {
      const Listed& was = original[keptFrom[i]];
      Check(after[i].name == was.name);
      if (was.readable) Check(after[i].readable && after[i].data == was.data);
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
      const Listed& now = after[keptFrom.size() + i];
      Check(now.readable);
      Check(std::equal(written[i].begin(), written[i].end(), now.data.begin()));
    }
  }
  return 0;
}
