// Shared set-up of the file-table tests: an image file in a fresh folder,
// the player's settings, node lists and a reader of the raw table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fwport/fwport.h"
#include "hvc208fat/hvc208fat.h"
#include "platform/byte_order.h"
#include "platform/system.h"
#include "platform/testing/test_support.h"
#include "taledeck/taledeck_layout.h"

namespace fattest {

// Gives file-table tests a flash chip made of an ordinary file: the library finds the image and
// its settings through FWPORT_ environment variables, which SetUp resets and TearDown clears. A
// test picks a chip with Blank, which must come before Open or Populate because these mount with
// the geometry kept in chip_. Files then go in through the library with Populate, or as raw bytes
// with WriteRawTable, and come back through ReadAll or, without the library, through ParseRaw.
constexpr uint32_t kDataStart = TALEDECK_DATA_START;
constexpr uint32_t kSector = 4096;


// A small chip: 16 sectors of 4 clusters after the data start.
constexpr uint32_t kSmallCapacity = kDataStart + 16 * kSector;
// Both rows carry the same id bytes, but row 0 has zero capacity and sector size, so only row 1
// describes a chip that can be mounted.
inline const FlashKind kSmallKinds[2] = {
    {"ROW0", {0x11, 0x22, 0x33, 0x44}, 0, 0, 0},
    {"SMALL", {0x11, 0x22, 0x33, 0x44}, kSmallCapacity, kSector, 0},
};
// 64 clusters of 1024 bytes per sector: 8 sectors of 64 KiB.
constexpr uint32_t kWideCapacity = kDataStart + 8 * 65536;
inline const FlashKind kWideKinds[2] = {
    {"ROW0", {0, 0, 0, 0}, 0, 0, 0},
    {"WIDE", {0x55, 0x66, 0x77, 0x88}, kWideCapacity, 65536, 0},
};

// Three sectors of 4 clusters.
constexpr uint32_t kTinyCapacity = kDataStart + 3 * kSector;
inline const FlashKind kTinyKinds[2] = {
    {"ROW0", {0, 0, 0, 0}, 0, 0, 0},
    {"TINY", {0x99, 0xAA, 0xBB, 0xCC}, kTinyCapacity, kSector, 0},
};

// Ties together what has to agree for a mount: the kind table and its row count go to OpenFAT, the
// capacity sets the image size, and jedec goes to FWPORT_JEDEC.
struct Chip {
  const FlashKind* kinds;
  int32_t rows;
  uint32_t capacity;
  const char* jedec;  // null: the player's default by size
};
// The text spells the id bytes of row 1 in the kind table. Change both together, here and in the
// two chips below.
inline const Chip kSmall{kSmallKinds, 2, kSmallCapacity, "11223344"};
inline const Chip kWide{kWideKinds, 2, kWideCapacity, "55667788"};
inline const Chip kTiny{kTinyKinds, 2, kTinyCapacity, "99AABBCC"};
const Chip k8M{TaleDeckFlashKinds, TALEDECK_FLASH_KIND_COUNT, 8u << 20, nullptr};
const Chip k16M{TaleDeckFlashKinds, TALEDECK_FLASH_KIND_COUNT, 16u << 20, nullptr};

// A table name as the tests spell it: UTF-16 on every platform, whatever
// TDWCHAR is.
inline std::u16string Name(const TDWCHAR* name) {
  std::u16string out;
  // Stops at the first zero unit, so the name must be terminated.
  for (; *name; ++name) out.push_back(static_cast<char16_t>(*name));
  return out;
}

// Owns caller-made FileInfo nodes.
class Nodes {
 public:
  FileInfo* Add(const TDWCHAR* name, uint32_t size, void* file = nullptr) { return Add(Name(name), size, file); }
  FileInfo* Add(const std::u16string& name, uint32_t size, void* file = nullptr) {
    // Value-initialised, so next is null at the tail and the name units not filled below are zero.
    auto n = std::make_unique<FileInfo>();
    n->file = file;
    n->size = size;
    // Units past 14, the room in a table entry, are dropped.
    for (size_t i = 0; i < name.size() && i < 14; ++i) n->name[i] = static_cast<TDWCHAR>(name[i]);
    // Links the old tail before the new node is stored. Nodes are allocated singly, so these
    // pointers stay valid when the vector grows.
    if (!nodes_.empty()) nodes_.back()->next = n.get();
    nodes_.push_back(std::move(n));
    return nodes_.back().get();
  }
  // Null stands for an empty list, which Populate passes on when there are no files at all.
  FileInfo* Head() { return nodes_.empty() ? nullptr : nodes_.front().get(); }
  FileInfo* operator[](size_t i) { return nodes_[i].get(); }

 private:
  std::vector<std::unique_ptr<FileInfo>> nodes_;
};

// The table as the flash holds it.
struct RawTable {
  bool signature = false;
  uint16_t fileCount = 0;
  // The offsets as stored in the entries. ParseRaw does not follow them, so a test can compare
  // them with where the chains really lie.
  std::vector<uint32_t> chainOffsets;
  std::vector<std::u16string> names;
  std::vector<std::vector<uint16_t>> chains;
  uint16_t hardware[3] = {};
  uint16_t preserved = 0;
  uint16_t programState = 0;
};

// No bounds check: two bytes must exist at the offset, and four for Le32.
inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return plat::LoadLe16(&b[at]); }
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return plat::LoadLe32(&b[at]); }

// The whole directory must lie inside the image, because the count is taken as found. The 66048
// bytes that Table passes hold at most 2063 entries after the header.
inline RawTable ParseRaw(const std::vector<uint8_t>& img) {
  RawTable t;
  static const uint8_t sig[8] = {0x2E, 0, 0x46, 0, 0x41, 0, 0x54, 0};
  t.signature = std::equal(sig, sig + 8, img.begin());
  if (!t.signature) return t;
  t.fileCount = Le16(img, 8);
  t.preserved = Le16(img, 16);
  for (int i = 0; i < 3; ++i) t.hardware[i] = Le16(img, 18 + 2 * i);
  t.programState = Le16(img, 30);
  // Chains follow the directory without gaps: with 3 files the first begins at 32 * 4 = 128, and
  // each later one right after the previous terminator.
  size_t at = 32 * (t.fileCount + 1);
  for (uint32_t i = 0; i < t.fileCount; ++i) {
    t.chainOffsets.push_back(Le32(img, 32 * (i + 1)));
    std::u16string name;
    for (int u = 0; u < 14; ++u) {
      char16_t c = Le16(img, 32 * (i + 1) + 4 + 2 * u);
      // A name of 14 units has no zero after it, so the loop bound ends it.
      if (!c) break;
      name.push_back(c);
    }
    t.names.push_back(name);
    std::vector<uint16_t> chain;
    // Keeps a chain without a terminator from running past 64 KiB. What was read up to there is
    // kept.
    while (at + 2 <= 0x10000) {
      uint16_t k = Le16(img, at);
      at += 2;
      // The terminator is not stored, so a file without clusters gives an empty chain.
      if (k == 0xFFFF) break;
      chain.push_back(k);
    }
    t.chains.push_back(chain);
  }
  return t;
}

class FlashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = plat::testing::MakeTempFolder("fattest-");
    ASSERT_FALSE(folder.empty());
    dir_ = folder;
    image_ = (dir_ / "flash.img").string();
    log_ = (dir_ / "calls.log").string();
    // The environment belongs to the whole process, so values left by the shell or an earlier test
    // are replaced or cleared here.
    plat::SetEnv("FWPORT_IMAGE", image_.c_str());
    plat::SetEnv("FWPORT_FAULT", nullptr);
    plat::SetEnv("FWPORT_LOG", nullptr);
    plat::SetEnv("FWPORT_JEDEC", nullptr);
    plat::SetEnv("FWPORT_BATTERY", nullptr);
  }
  void TearDown() override {
    for (const char* v : {"FWPORT_IMAGE", "FWPORT_FAULT", "FWPORT_LOG", "FWPORT_JEDEC", "FWPORT_BATTERY"}) plat::SetEnv(v, nullptr);
    plat::testing::RemoveFolder(dir_.string());
  }

  // A blank image of the chip's size, and the player set up for it.
  void Blank(const Chip& chip) {
    chip_ = chip;
    // 0xFF is what erased flash reads as.
    SetImage(std::vector<uint8_t>(chip.capacity, 0xFF));
    if (chip.jedec) plat::SetEnv("FWPORT_JEDEC", chip.jedec);
    else plat::SetEnv("FWPORT_JEDEC", nullptr);
  }
  void SetImage(const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before anything reads it. Truncating makes the file exactly as long as the vector.
    std::ofstream(image_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> Image() const {
    std::ifstream in(image_, std::ios::binary | std::ios::ate);
    // tellg gives -1 when the file cannot be opened, and the image then comes back empty.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  // The first `n` bytes only.
  std::vector<uint8_t> Head(size_t n) const {
    std::ifstream in(image_, std::ios::binary);
    // Bytes past the end of a short image read as erased.
    std::vector<uint8_t> bytes(n, 0xFF);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    return bytes;
  }
  void PatchHead(const std::vector<uint8_t>& bytes) {
    // Opening for both reading and writing keeps the bytes beyond the patch but does not create
    // the file, so Blank or SetImage must come first.
    std::fstream f(image_, std::ios::binary | std::ios::in | std::ios::out);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Covers the 64 KiB that chains may reach plus one 512-byte block.
  RawTable Table() const { return ParseRaw(Head(0x10000 + 512)); }

  HVC208_FAT_HANDLE Open(uint32_t clusterSize = 1024, uint32_t dataStart = kDataStart) {
    return HVC208_FAT_OpenFAT(0, chip_.kinds, chip_.rows, dataStart, clusterSize);
  }
  // Writes a table by hand at address 0 (names and chains as given;
  // fileCount and entry 0's chain offset may be forced).
  void WriteRawTable(const std::vector<std::pair<std::u16string, std::vector<uint16_t>>>& files,
                     int forcedCount = -1, int64_t forcedOffset = -1) {
    // The whole buffer is written, so an earlier table in this region vanishes while the data area
    // stays.
    std::vector<uint8_t> img(0x10000 + 512, 0xFF);
    const uint8_t sig[8] = {0x2E, 0, 0x46, 0, 0x41, 0, 0x54, 0};
    std::copy(sig, sig + 8, img.begin());
    auto put16 = [&](size_t at, uint32_t v) { plat::StoreLe16(&img[at], static_cast<uint16_t>(v)); };
    uint32_t count = forcedCount >= 0 ? static_cast<uint32_t>(forcedCount) : static_cast<uint32_t>(files.size());
    put16(8, count);
    put16(10, 1024);
    put16(12, kDataStart & 0xFFFF);
    put16(14, kDataStart >> 16);
    // Follows the real number of files even when the count is forced. Chains {1, 9000}, {2, 3} and
    // {4, 2} start at 128, 134 and 140.
    size_t chain = 32 * (files.size() + 1);
    for (size_t i = 0; i < files.size(); ++i) {
      size_t e = 32 * (i + 1);
      // Forcing changes only the stored offset; the chain itself stays in its regular place.
      uint32_t off = (i == 0 && forcedOffset >= 0) ? static_cast<uint32_t>(forcedOffset) : static_cast<uint32_t>(chain);
      put16(e, off & 0xFFFF);
      put16(e + 2, off >> 16);
      for (size_t u = 0; u < 14; ++u) put16(e + 4 + 2 * u, u < files[i].first.size() ? files[i].first[u] : 0);
      for (uint16_t k : files[i].second) {
        put16(chain, k);
        chain += 2;
      }
      put16(chain, 0xFFFF);
      chain += 2;
    }
    PatchHead(img);
  }
  // Sets the fault rules; an empty string clears them.
  static void Fault(const std::string& rules) {
    if (rules.empty()) plat::SetEnv("FWPORT_FAULT", nullptr);
    else plat::SetEnv("FWPORT_FAULT", rules.c_str());
  }
  void Log(bool on) {
    // Removed when switching off too, so read LogLines before calling Log(false).
    std::filesystem::remove(log_);
    if (on) plat::SetEnv("FWPORT_LOG", log_.c_str());
    else plat::SetEnv("FWPORT_LOG", nullptr);
  }
  std::vector<std::string> LogLines() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // Distinct bytes for file number `seed`.
  static std::vector<uint8_t> Pattern(uint32_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    // The i * 7 part repeats every 256 bytes, so i >> 10 is added to make neighbouring 1024-byte
    // clusters differ. With seed 1, byte 0 is 0x45 and byte 1024 is 0x7A.
    for (uint32_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>((i * 7 + seed * 31 + (i >> 10)) ^ 0x5A);
    return v;
  }

  // Opens, creates the named files with their data, syncs and closes.
  void Populate(const std::vector<std::pair<std::u16string, std::vector<uint8_t>>>& files) {
    HVC208_FAT_HANDLE h = Open();
    ASSERT_NE(h, nullptr);
    FileInfo* old = nullptr;
    ASSERT_EQ(HVC208_FAT_GetFileInfo(h, &old), 0u);
    Nodes nodes;
    // SetFileInfo takes the full list, so the present files are handed back with their handles and
    // the new ones follow with a null handle.
    for (FileInfo* n = old; n; n = n->next) nodes.Add(n->name, n->size, n->file);
    size_t first = 0;
    for (FileInfo* n = old; n; n = n->next) ++first;
    for (const auto& f : files) nodes.Add(f.first, static_cast<uint32_t>(f.second.size()));
    // Must come before the writes, which use the handles found in the new nodes after this call.
    ASSERT_EQ(HVC208_FAT_SetFileInfo(h, nodes.Head()), 0u);
    for (size_t i = 0; i < files.size(); ++i)
      ASSERT_EQ(HVC208_FAT_WriteFileData(h, nodes[first + i]->file, files[i].second.data(),
                                         static_cast<uint32_t>(files[i].second.size()), nullptr),
                0u);
    ASSERT_EQ(HVC208_FAT_Sync(h), 0u);
    HVC208_FAT_FreeFileInfo(h, old);
    ASSERT_EQ(HVC208_FAT_CloseFAT(h), 0u);
  }

  // Reads every file of a fresh mount: name -> bytes (empty optional
  // entries when a read fails are reported as a failed read).
  struct Listed {
    std::u16string name;
    uint32_t size;
    bool readOk;
    std::vector<uint8_t> data;
  };
  std::vector<Listed> ReadAll(uint32_t* listResult = nullptr) {
    std::vector<Listed> out;
    HVC208_FAT_HANDLE h = Open();
    // Stays null if the listing gives nothing, so the result is empty; listResult tells a failure
    // from an empty table.
    FileInfo* head = nullptr;
    uint32_t r = HVC208_FAT_GetFileInfo(h, &head);
    if (listResult) *listResult = r;
    for (FileInfo* n = head; n; n = n->next) {
      // The listed size is in whole clusters: a file made with 5000 bytes gives 5120 here, so
      // compare only the bytes that were written.
      Listed l{Name(n->name), n->size, false, std::vector<uint8_t>(n->size)};
      uint32_t len = n->size;
      // len goes in as the buffer size and comes back as the bytes read, so a short read counts as
      // failed.
      l.readOk = HVC208_FAT_ReadFileData(h, n->file, l.data.data(), &len, nullptr) == 0 && len == n->size;
      out.push_back(std::move(l));
    }
    HVC208_FAT_FreeFileInfo(h, head);
    HVC208_FAT_CloseFAT(h);
    return out;
  }

  std::filesystem::path dir_;
  std::string image_;
  std::string log_;
  Chip chip_ = kSmall;
};

}  // namespace fattest
