// Damaged files of the safety net: a saved state, an undo record or a
// backup whose checksums are valid but whose sectors do not fit the
// player, or whose bytes are flipped. Every reader refuses them; saved
// states and undo records are set aside (never deleted) and the flash is
// judged without them.
#include <functional>

#include "host_lock_fixture.h"

namespace fattest {
namespace {

// Standard reflected CRC-32, one bit at a time: start at all ones, complement at the end, so no
// input gives 0 and the text "123456789" gives cbf43926. Reseal depends on it matching the
// checksum the host computes; otherwise its files would fail on the checksum and the sector edits
// would go untested.
uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// Lower case, padded with zeros to eight digits: 4096 becomes "00001000". Eight digits and the
// terminator fill the buffer exactly.
std::string Hex32(uint32_t v) {
  char t[9];
  std::snprintf(t, sizeof t, "%08x", v);
  return t;
}

// One sector line of the manifest with its contents. An erased sector holds 0xFF bytes here, for
// its size and checksum, but has none in the data part of the file.
struct Sector {
  uint32_t address;
  bool erased;
  std::vector<uint8_t> bytes;
};

// A file that cannot be opened reads as empty, so a caller must know the file exists before it
// indexes the result.
std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes are written out before a
// host process is started on the file.
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Rewrites a snapshot file with its sectors edited and every checksum made
// valid again, as a damaged writer (not a flipped bit) would leave it.
void Reseal(const fs::path& path, const std::function<void(std::vector<Sector>&)>& edit) {
  const std::vector<uint8_t> file = ReadBytes(path);
  const std::string text(file.begin(), file.end());
  const size_t crcLine = text.find("manifest-crc ");
  ASSERT_NE(crcLine, std::string::npos);
  // The sectors' data begins right after the newline of the checksum line; from here on this is
  // the offset of the next sector with stored bytes.
  size_t data = text.find('\n', crcLine) + 1;
  std::string fields;
  std::vector<Sector> sectors;
  size_t at = 0;
  while (at < crcLine) {
    const size_t nl = text.find('\n', at);
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    if (line.rfind("sector ", 0) != 0) {
      // Lines other than sectors keep their order and go ahead of all sector lines in the rebuilt
      // manifest.
      fields += line + "\n";
      continue;
    }
    char address[16] = {}, kind[16] = {};
    unsigned size = 0;
    // The old checksum is skipped by %*s, which does not count, hence three fields. A failed
    // assertion leaves only this function, with the file still unchanged.
    ASSERT_EQ(std::sscanf(line.c_str(), "sector %15s %u %*s %15s", address, &size, kind), 3) << line;
    Sector s{static_cast<uint32_t>(std::stoul(address, nullptr, 16)), std::string(kind) == "erased", {}};
    if (s.erased) {
      s.bytes.assign(size, 0xFF);
    } else {
      s.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(data), file.begin() + static_cast<std::ptrdiff_t>(data + size));
      // Only stored sectors move the offset: with data, erased, data of 4096 bytes each, the third
      // is read 4096 bytes after the first.
      data += size;
    }
    sectors.push_back(std::move(s));
  }
  // The edit must come before the manifest is built, so that sizes and checksums describe the
  // edited bytes: a sector cut to 512 bytes is listed as 512 with the checksum of those 512.
  edit(sectors);
  std::string manifest = fields;
  for (const Sector& s : sectors)
    manifest += "sector " + Hex32(s.address) + " " + std::to_string(s.bytes.size()) + " " +
                Hex32(Crc32(s.bytes.data(), s.bytes.size())) + (s.erased ? " erased\n" : " data\n");
  // Covers every byte before this line, so it is computed once all sector lines are in place.
  manifest += "manifest-crc " + Hex32(Crc32(reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size())) + "\n";
  std::vector<uint8_t> out(manifest.begin(), manifest.end());
  // Same order as the sector lines, since a sector's place in the data follows only from the sizes
  // before it.
  for (const Sector& s : sectors)
    if (!s.erased) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  WriteBytes(path, out);
}

// The ways a snapshot file can be damaged; the last two leave the
// checksums failing, the others make them valid again.
struct Damage {
  const char* name;
  std::function<void(const fs::path&)> apply;
};

std::vector<Damage> Damages() {
  const auto reseal = [](std::function<void(std::vector<Sector>&)> edit) {
    return [edit](const fs::path& p) { Reseal(p, edit); };
  };
  return {
      {"a short table sector", reseal([](std::vector<Sector>& s) { s.front().bytes.resize(512); })},
      {"a long sector", reseal([](std::vector<Sector>& s) { s.front().bytes.resize(6000, 0); })},
      {"an unaligned address", reseal([](std::vector<Sector>& s) { s.front().address += 512; })},
      {"a sector beyond the flash", reseal([](std::vector<Sector>& s) { s.back().address = 16u << 20; })},
      {"a flipped manifest byte",
       [](const fs::path& p) {
         auto b = ReadBytes(p);
         // Offset 30 has to lie in the manifest text; the file's checksums are left as they were.
         b[30] ^= 0x01;
         WriteBytes(p, b);
       }},
      {"a flipped sector byte",
       [](const fs::path& p) {
         auto b = ReadBytes(p);
         // Counted from the end, so it falls in the last stored sector, as long as the file has
         // one of at least ten bytes.
         b[b.size() - 10] ^= 0x40;
         WriteBytes(p, b);
       }},
  };
}

class HostSavedState : public HostLocks {
 protected:
  // Files under the state folder whose name starts with `prefix` and ends with `suffix`.
  std::vector<fs::path> Files(const std::string& prefix, const std::string& suffix) const {
    // A state folder that does not exist gives an empty list. The length test keeps the
    // subtraction below from wrapping on names shorter than the suffix; an empty prefix matches
    // every name.
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(state_, ec)) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(e.path());
    }
    return out;
  }
};

TEST_F(HostSavedState, DamagedSavedStateIsSetAsideAndTheFlashJudgedWithoutIt) {
  Blank(k8M);
  std::string out;
  ASSERT_EQ(Host({"replace", "1", WriteFile("Bear.bin", Pattern(5000, 1))}, &out), 0) << out;
  ASSERT_EQ(Host({"replace", "2", WriteFile("Fox.bin", Pattern(9000, 2))}, &out), 0) << out;
  const auto states = Files("change-", ".ended");
  ASSERT_EQ(states.size(), 2u);
  // Picks the later change by comparing paths, which relies on the file names sorting in the order
  // of the changes.
  const fs::path newest = std::max(states[0], states[1]);
  const std::vector<uint8_t> good = ReadBytes(newest);
  const auto image = Image();

  for (const Damage& d : Damages())
    for (const Args& command : {Args{"flash", "check"}, Args{"flash", "check", "--deep"}, Args{"flash", "recover", "--dry-run"},
                                Args{"flash", "recover"}}) {
      SCOPED_TRACE(std::string(d.name) + ": " + Join(command));
      SetImage(image);
      // Clears what the round before set aside, so that the count of one below belongs to this
      // round. The saved state itself was moved away too and is written anew.
      for (const auto& p : Files("change-", ".damaged")) fs::remove(p);
      WriteBytes(newest, good);
      d.apply(newest);
      // Taken before the host runs, to prove that the file set aside still has the damaged bytes
      // unaltered.
      const auto damaged = ReadBytes(newest);
      EXPECT_EQ(Host(command, &out), 0) << out;
      EXPECT_NE(out.find("saved state"), std::string::npos) << out;
      EXPECT_NE(out.find("damaged"), std::string::npos) << out;
      EXPECT_FALSE(fs::exists(newest));
      const auto setAside = Files("change-", ".damaged");
      ASSERT_EQ(setAside.size(), 1u);
      EXPECT_TRUE(ReadBytes(setAside[0]) == damaged);
      EXPECT_TRUE(Image() == image);
      // Never offered again: a second run is quiet.
      EXPECT_EQ(Host(command, &out), 0) << out;
      EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
    }
}

TEST_F(HostSavedState, DamagedUndoRecordIsRefusedAndSetAside) {
  Blank(k8M);
  std::string out;
  ASSERT_EQ(Host({"replace", "1", WriteFile("Bear.bin", Pattern(5000, 1))}, &out), 0) << out;
  const auto records = Files("", ".undo");
  ASSERT_EQ(records.size(), 1u);
  const std::vector<uint8_t> good = ReadBytes(records[0]);
  const auto image = Image();
  for (const Damage& d : Damages())
    for (bool dryRun : {true, false}) {
      SCOPED_TRACE(std::string(d.name) + (dryRun ? " (dry run)" : ""));
      for (const auto& p : Files("", ".damaged")) fs::remove(p);
      WriteBytes(records[0], good);
      d.apply(records[0]);
      // Unlike the check and recovery above, which go on without the saved state and exit 0, an
      // undo has nothing else to work from and fails. The dry run sets the record aside as well.
      EXPECT_EQ(Host(dryRun ? Args{"undo", "--dry-run"} : Args{"undo"}, &out), 1) << out;
      EXPECT_NE(out.find("cannot undo"), std::string::npos) << out;
      EXPECT_FALSE(fs::exists(records[0]));
      EXPECT_EQ(Files("", ".damaged").size(), 1u);
      EXPECT_TRUE(Image() == image);
    }
}

TEST_F(HostSavedState, BackupWhoseSectorsDoNotFitIsRefused) {
  Blank(k8M);
  std::string out;
  ASSERT_EQ(Host({"replace", "1", WriteFile("Bear.bin", Pattern(5000, 1))}, &out), 0) << out;
  const fs::path file = dir_ / "player.backup";
  ASSERT_EQ(Host({"backup", file.string()}, &out), 0) << out;
  const std::vector<uint8_t> good = ReadBytes(file);
  auto img = Image();
  // With the first sector erased, a restore would have something to write; on an undamaged player
  // an unchanged image would not prove the refusal.
  std::fill_n(img.begin(), kSector, 0xFF);
  for (const Damage& d : Damages()) {
    SCOPED_TRACE(d.name);
    SetImage(img);
    WriteBytes(file, good);
    d.apply(file);
    // --force lifts the refusal of another player's table, so the exit status comes from the
    // damage itself.
    EXPECT_EQ(Host({"restore", "--force", file.string()}, &out), 1) << out;
    EXPECT_TRUE(out.find("does not fit") != std::string::npos || out.find("damaged") != std::string::npos) << out;
    EXPECT_TRUE(Image() == img);
    // A backup is the user's own file: it stays where it is.
    EXPECT_TRUE(fs::exists(file));
  }
}

}  // namespace
}  // namespace fattest
