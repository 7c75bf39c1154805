// Any bytes as a file of the safety net (a saved state, an undo record, a
// backup), read and used as the host uses it against a player held in
// memory: the sector checks, the judgement of a change, the sectors a
// recovery would write and the table as the file holds it. Nothing may
// read out of bounds; a file whose sectors do not fit the player is never
// used.
//
// The custom mutator keeps the checksums valid in most inputs (it reseals
// every sector line and the manifest after mutating), so the fuzzer gets
// past them; one mutation in eight is left unsealed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cli/safety/change_judge.h"
#include "cli/safety/checksum.h"
#include "cli/safety/player.h"
#include "cli/safety/snapshot.h"
#include "cli/safety/snapshot_flash.h"
#include "hvc208fat/fat_volume.h"
#include "hvc208fat/fuzz/memory_flash.h"
#include "platform/system.h"
#include "taledeck/taledeck_layout.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using cli::safety::Player;
using cli::safety::Hex32;
using cli::safety::Snapshot;

constexpr std::uint32_t kCapacity = 8u << 20;
constexpr std::uint32_t kJedec = 0xC84017C8;  // an 8 MiB chip the player uses

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::uint8_t> Pattern(std::uint32_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> v(size);
  for (std::uint32_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + seed * 31 + (i >> 10)) ^ 0x5A);
  return v;
}

// A player with `count` stories written through the file table.
std::unique_ptr<hvcfat::MemoryFlash> MakePlayer(std::uint32_t count, std::uint32_t seed) {
  auto flash = std::make_unique<hvcfat::MemoryFlash>(kCapacity, kJedec);
  hvcfat::FatVolume v(*flash, 0, TALEDECK_CLUSTER_SIZE);
  v.Mount(TaleDeckFlashKinds, TALEDECK_FLASH_KIND_COUNT, TALEDECK_DATA_START, TALEDECK_CLUSTER_SIZE);
  std::vector<FileInfo> nodes(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    nodes[i] = FileInfo{};
    nodes[i].size = 3000 + 2500 * i;
    nodes[i].name[0] = static_cast<TDWCHAR>(u'A' + i);
    nodes[i].name[1] = static_cast<TDWCHAR>(u'0' + seed);
    nodes[i].next = i + 1 < count ? &nodes[i + 1] : nullptr;
  }
  if (count && v.SetFileInfo(nodes.data()) == 0)
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto bytes = Pattern(nodes[i].size, i + seed);
      v.WriteFileData(nodes[i].file, bytes.data(), nodes[i].size, nullptr);
    }
  v.Sync();
  return flash;
}

struct World {
  std::unique_ptr<hvcfat::MemoryFlash> flash = MakePlayer(3, 0);
  Player player;
  World() {
    std::string error;
    auto p = cli::safety::IdentifyPlayer(*flash, error);
    Check(p.has_value());
    player = *p;
  }
};

World& TheWorld() {
  static World w;
  return w;
}

// ---- the file's structure, for the mutator ----

struct Parsed {
  std::vector<std::string> lines;  // manifest lines before the checksum line
  std::vector<std::uint8_t> data;  // everything after it
};

Parsed Split(const std::uint8_t* data, std::size_t size) {
  Parsed p;
  std::size_t at = 0;
  while (at < size) {
    const auto* nl = static_cast<const std::uint8_t*>(std::memchr(data + at, '\n', size - at));
    const std::size_t end = nl ? static_cast<std::size_t>(nl - data) : size;
    std::string line(reinterpret_cast<const char*>(data + at), end - at);
    at = nl ? end + 1 : size;
    if (line.rfind("manifest-crc ", 0) == 0) {
      p.data.assign(data + at, data + size);
      return p;
    }
    p.lines.push_back(std::move(line));
  }
  return p;
}

// The file with each sector line's checksum taken from the bytes it
// covers and the manifest's checksum made right.
std::vector<std::uint8_t> Seal(const Parsed& p) {
  std::string manifest;
  std::size_t at = 0;
  for (const std::string& line : p.lines) {
    char address[16] = {}, kind[16] = {};
    unsigned long size = 0;
    if (line.rfind("sector ", 0) == 0 &&
        std::sscanf(line.c_str(), "sector %15s %lu %*s %15s", address, &size, kind) == 3 && size <= (1u << 16)) {
      const bool erased = std::strcmp(kind, "erased") == 0;
      std::uint32_t crc = 0;
      if (erased) {
        // Most sectors of a table region are erased: their checksum once per size.
        static std::map<unsigned long, std::uint32_t> blank;
        auto it = blank.find(size);
        if (it == blank.end()) {
          const std::vector<std::uint8_t> ff(size, 0xFF);
          it = blank.emplace(size, cli::safety::Crc32(ff.data(), ff.size())).first;
        }
        crc = it->second;
      } else {
        std::vector<std::uint8_t> bytes(size, 0xFF);
        const std::size_t n = std::min<std::size_t>(size, p.data.size() - std::min(at, p.data.size()));
        if (n) std::memcpy(bytes.data(), p.data.data() + at, n);
        at += size;
        crc = cli::safety::Crc32(bytes.data(), bytes.size());
      }
      manifest += std::string("sector ") + address + " " + std::to_string(size) + " " + Hex32(crc) + " " + kind + "\n";
      continue;
    }
    manifest += line + "\n";
  }
  manifest += "manifest-crc " + Hex32(cli::safety::Crc32(manifest.data(), manifest.size())) + "\n";
  std::vector<std::uint8_t> out(manifest.begin(), manifest.end());
  out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

// The bytes the sector lines ask for. Each sector costs its size in
// checksums and scans whether its bytes are in the file or it is erased (an
// erased one takes nothing from the input), so a few lines could ask for
// megabytes; a file of the host holds the table's sectors and a few more.
std::uint64_t DeclaredSectorBytes(const Parsed& p) {
  std::uint64_t total = 0;
  for (const std::string& line : p.lines) {
    unsigned long size = 0;
    if (line.rfind("sector ", 0) == 0 && std::sscanf(line.c_str(), "sector %*s %lu", &size) == 1) total += size;
  }
  return total;
}
constexpr std::uint64_t kMaxSectorBytes = 512 * 1024;  // twice what the host writes

std::size_t Emit(const std::vector<std::uint8_t>& bytes, std::uint8_t* data, std::size_t maxSize) {
  const std::size_t n = std::min(bytes.size(), maxSize);
  if (n) std::memcpy(data, bytes.data(), n);  // an empty result has no data pointer
  return n;
}

// Seed files, written once when TD_SNAPSHOT_FUZZ_SEEDS names a folder.
void WriteSeeds(const std::string& dir) {
  World& w = TheWorld();
  const Player& p = w.player;
  std::string error;
  std::vector<std::uint8_t> sector;
  const auto base = [&](Snapshot& s, const char* kind, hvcfat::FlashPort& from) {
    s.Set("kind", kind);
    s.Set("command", "put");
    s.Set("time", "1700000000");
    s.Set("jedec", p.jedec);
    s.Set("capacity", std::to_string(p.capacity));
    s.Set("chip", p.chip);
    for (std::uint32_t i = 0; i < p.TableSectors(); ++i) {
      cli::safety::ReadRange(from, i * p.sectorBytes, p.sectorBytes, sector);
      s.AddSector(i * p.sectorBytes, sector);
    }
  };
  // Before a change that took nothing away: the player agrees.
  Snapshot same;
  base(same, "change", *w.flash);
  same.Set("data_erased", "0");
  same.Set("relocates", "0");
  same.Set("drops", "");
  cli::safety::ReadRange(*w.flash, p.SectorAddress(0), p.sectorBytes, sector);
  same.Add("fingerprint", Hex32(p.SectorAddress(0)) + ":" + Hex32(cli::safety::Crc32(sector.data(), sector.size())));
  same.Write(dir + "/change_untouched", error);
  // Before, the player held a fourth story: it is gone now.
  auto more = MakePlayer(4, 0);
  Snapshot lost;
  base(lost, "change", *more);
  lost.Set("data_erased", "0");
  lost.Set("relocates", "0");
  lost.Set("drops", "");
  lost.Set("add_index", "3");
  lost.Set("add_length", "10500");
  lost.Set("add_crc", "12345678");
  for (std::uint32_t s = 0; s < 6; ++s) {
    cli::safety::ReadRange(*more, p.SectorAddress(s), p.sectorBytes, sector);
    lost.AddSector(p.SectorAddress(s), sector);
  }
  lost.Write(dir + "/change_lost_story", error);
  Snapshot moved = lost;
  moved.Set("relocates", "1");
  moved.Set("drops", "0,2");
  moved.Set("data_erased", "1");
  moved.Write(dir + "/change_relocates", error);
  // An undo record and a backup of another player's stories.
  Snapshot undo;
  undo.Set("kind", "undo");
  undo.Set("summary", "put slot 1");
  undo.Add("after", "00000000:" + Hex32(0));
  undo.Add("before", "00000000:" + Hex32(1));
  base(undo, "undo", *more);
  undo.Write(dir + "/undo_record", error);
  Snapshot backup;
  base(backup, "backup", *more);
  backup.Add("story", "3," + Hex32(7) + ",4130");
  backup.Write(dir + "/backup", error);
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  std::minstd_rand rng(seed);
  Parsed p = Split(data, size);
  std::vector<std::uint8_t> work;
  switch (rng() % 4) {
    case 0:  // one manifest line
      if (!p.lines.empty()) {
        std::string& line = p.lines[rng() % p.lines.size()];
        work.assign(line.begin(), line.end());
        work.resize(line.size() * 2 + 16);
        work.resize(LLVMFuzzerMutate(work.data(), line.size(), work.size()));
        line.assign(work.begin(), work.end());
        std::erase(line, '\n');
        break;
      }
      [[fallthrough]];
    case 1: {  // the sector bytes
      const std::size_t n = p.data.size();
      p.data.resize(n + 64);
      p.data.resize(LLVMFuzzerMutate(p.data.data(), n, p.data.size()));
      break;
    }
    case 2:  // a line duplicated or dropped
      if (!p.lines.empty()) {
        const std::size_t i = rng() % p.lines.size();
        if (rng() % 2) p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(i), p.lines[i]);
        else p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(i));
      }
      break;
    default:  // the whole file, as bytes
      return LLVMFuzzerMutate(data, size, maxSize);
  }
  if (rng() % 8 == 0) {
    // Unsealed: the manifest's checksum line stays as it was.
    std::string manifest;
    for (const auto& line : p.lines) manifest += line + "\n";
    const std::string whole(reinterpret_cast<const char*>(data), size);
    const std::size_t crcAt = whole.find("manifest-crc ");
    if (crcAt != std::string::npos) manifest += whole.substr(crcAt, whole.find('\n', crcAt) - crcAt) + "\n";
    std::vector<std::uint8_t> out(manifest.begin(), manifest.end());
    out.insert(out.end(), p.data.begin(), p.data.end());
    return Emit(out, data, maxSize);
  }
  return Emit(Seal(p), data, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool seeded = [] {
    if (const auto dir = plat::GetEnv("TD_SNAPSHOT_FUZZ_SEEDS"); dir && !dir->empty()) WriteSeeds(*dir);
    return true;
  }();
  static_cast<void>(seeded);
  if (DeclaredSectorBytes(Split(data, size)) > kMaxSectorBytes) return 0;
  World& w = TheWorld();
  const Player& player = w.player;
  std::string error, manifestError;
  const auto full = Snapshot::FromBytes(data, size, true, error);
  const auto manifest = Snapshot::FromBytes(data, size, false, manifestError);
  // The manifest alone is read whenever the whole file is, with its fields.
  if (full) {
    Check(manifest && manifest->Get("kind") == full->Get("kind") && manifest->All("after") == full->All("after"));
  }
  if (!full) {
    Check(!error.empty());
    return 0;
  }
  std::string why;
  const bool fits = cli::safety::SectorsFit(*full, player.sectorBytes, player.capacity, why);
  for (const auto& s : full->sectors())
    if (fits) Check(s.address % player.sectorBytes == 0 && s.bytes.size() == player.sectorBytes && s.address < player.capacity);

  // The table as the file holds it, over the player and over nothing: a
  // short sector must fail the read, never be read past.
  {
    cli::safety::SnapshotFlash over(*full, player.sectorBytes, w.flash.get());
    cli::safety::InspectFlash(over, false);
    cli::safety::SnapshotFlash alone(*full, player.sectorBytes, nullptr);
    cli::safety::InspectFlash(alone, false);
  }

  const cli::safety::Judgement j = cli::safety::JudgeChange(player, *full, *w.flash);
  if (!fits) Check(j.verdict == cli::safety::Verdict::kOtherPlayer);
  if (j.verdict == cli::safety::Verdict::kDamaged) {
    bool readFailed = false;
    const auto targets = cli::safety::RecoveryTargets(player, *full, j, *w.flash, readFailed);
    Check(!readFailed);
    for (const auto& t : targets)
      Check(t.address % player.sectorBytes == 0 && t.bytes.size() == player.sectorBytes &&
            std::uint64_t{t.address} + t.bytes.size() <= player.capacity);
    cli::safety::StoriesIn(player, j.before, targets);
  }
  return 0;
}
