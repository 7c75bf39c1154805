#include "cli/safety/snapshot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "cli/safety/checksum.h"
#include "platform/durable_files.h"
#include "platform/files.h"

namespace cli::safety {

namespace {

constexpr const char* kMagic = "taledeck-snapshot 1";
constexpr std::size_t kMaxManifest = 1u << 20;
constexpr std::size_t kMaxSectorBytes = 1u << 16;
// Larger than any flash a player carries.
constexpr std::uint64_t kMaxFlashBytes = 1u << 28;

// Takes one to eight hex digits and nothing else: no sign, prefix or space. Eight digits fill 32
// bits exactly, so v cannot overflow. "1f" gives 1 * 16 + 15 = 31.
std::optional<std::uint32_t> ParseHex32(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    const int d = (c >= '0' && c <= '9')   ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

}  // namespace

std::string Hex32(std::uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// A pair that is not hex is skipped and an odd last digit is dropped, so the result can be shorter
// than the text suggests and a caller that needs a fixed size checks it. "0aff7" gives 0x0a and
// 0xff.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    if (auto v = ParseHex32(hex.substr(i, 2))) out.push_back(static_cast<std::uint8_t>(*v));
  return out;
}

// Removes every field with this key, and the new one goes to the end, so the order of the manifest
// lines can change.
void Snapshot::Set(const std::string& key, const std::string& value) {
  std::erase_if(fields_, [&](const auto& f) { return f.first == key; });
  fields_.emplace_back(key, value);
}

// The first match wins when a key repeats. A missing key and an empty value both come back as an
// empty string.
std::string Snapshot::Get(const std::string& key) const {
  for (const auto& f : fields_)
    if (f.first == key) return f.second;
  return {};
}

std::vector<std::string> Snapshot::All(const std::string& key) const {
  std::vector<std::string> out;
  for (const auto& f : fields_)
    if (f.first == key) out.push_back(f.second);
  return out;
}

void Snapshot::AddSector(std::uint32_t address, std::vector<std::uint8_t> bytes) {
  SavedSector s;
  s.address = address;
  s.erased = AllErased(bytes.data(), bytes.size());
  s.bytes = std::move(bytes);
  auto at = std::lower_bound(sectors_.begin(), sectors_.end(), address,
                             [](const SavedSector& x, std::uint32_t a) { return x.address < a; });
  if (at != sectors_.end() && at->address == address) *at = std::move(s);
  else sectors_.insert(at, std::move(s));
}

const SavedSector* Snapshot::Find(std::uint32_t address) const {
  auto at = std::lower_bound(sectors_.begin(), sectors_.end(), address,
                             [](const SavedSector& x, std::uint32_t a) { return x.address < a; });
  return at != sectors_.end() && at->address == address ? &*at : nullptr;
}

std::uint64_t Snapshot::StoredBytes() const {
  std::uint64_t n = 0;
  for (const auto& s : sectors_) n += s.erased ? 0 : s.bytes.size();
  return n;
}

bool Snapshot::Write(const std::string& path, std::string& error) const {
  std::string manifest = std::string(kMagic) + "\n";
  for (const auto& [key, value] : fields_) manifest += key + "=" + value + "\n";
  for (const auto& s : sectors_)
    manifest += "sector " + Hex32(s.address) + " " + std::to_string(s.bytes.size()) + " " +
                Hex32(SectorCrc(s)) + (s.erased ? " erased\n" : " data\n");
  manifest += "manifest-crc " + Hex32(Crc32(manifest.data(), manifest.size())) + "\n";

  plat::TempFile temp(plat::SiblingTempPath(path), plat::TempFile::Interrupts::kRemove);
  {
    plat::File f = plat::File::Open(temp.path(), plat::File::Mode::kCreate);
    bool ok = f && f.Write(manifest.data(), manifest.size());
    for (const auto& s : sectors_)
      if (ok && !s.erased) ok = f.Write(s.bytes.data(), s.bytes.size());
    if (!ok || !f.Flush() || !f.Close()) {
      const std::string reason = plat::LastErrorText();
      error = "cannot write " + path + ": " + reason;
      return false;
    }
  }
  if (!plat::ReplaceFileAtomically(temp.path(), path)) {
    const std::string reason = plat::LastErrorText();
    error = "cannot put " + path + " in place: " + reason;
    return false;
  }
  temp.Release();
  if (!plat::SyncFolder(std::string(plat::DirName(path)))) {
    error = "cannot flush the folder of " + path;
    return false;
  }
  return true;
}

std::optional<Snapshot> Snapshot::Read(const std::string& path, std::string& error, bool* damaged) {
  return Load(path, true, error, damaged);
}

std::optional<Snapshot> Snapshot::ReadManifest(const std::string& path, std::string& error, bool* damaged) {
  return Load(path, false, error, damaged);
}

std::optional<Snapshot> Snapshot::Load(const std::string& path, bool sectors, std::string& error, bool* damaged) {
  if (damaged) *damaged = false;
  plat::File f = plat::File::Open(path, plat::File::Mode::kRead);
  if (!f) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  auto snap = Parse([&](void* buffer, std::size_t n) { return f.Read(buffer, n); }, sectors, error);
  if (!snap && f.Failed()) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  if (!snap) {
    if (damaged) *damaged = true;
    error = path + " is damaged (" + error + ")";
  }
  return snap;
}

std::optional<Snapshot> Snapshot::FromBytes(const std::uint8_t* data, std::size_t size, bool sectors, std::string& error) {
  std::size_t at = 0;
  return Parse(
      [&](void* buffer, std::size_t n) {
        n = std::min(n, size - at);
        if (n) std::memcpy(buffer, data + at, n);
        at += n;
        return n;
      },
      sectors, error);
}

std::optional<Snapshot> Snapshot::Parse(const std::function<std::size_t(void*, std::size_t)>& read, bool sectors,
                                        std::string& error) {
  const auto damaged = [&](const std::string& why) {
    error = why;
    return std::nullopt;
  };
  // Read in blocks; the sectors start right after the manifest's checksum
  // line, so what is left of the block is their first bytes.
  std::vector<char> block(64 * 1024);
  std::size_t at = 0, filled = 0;
  const auto take = [&](std::uint8_t* out, std::size_t n) {
    const std::size_t buffered = std::min(n, filled - at);
    if (buffered) std::memcpy(out, block.data() + at, buffered);
    at += buffered;
    std::size_t got = buffered;
    while (got < n) {
      const std::size_t r = read(out + got, n - got);
      if (r == 0) break;
      got += r;
    }
    return got;
  };
  std::string manifest;
  std::string line;
  std::optional<std::uint32_t> manifestCrc;
  while (manifest.size() + line.size() < kMaxManifest) {
    if (at == filled) {
      filled = read(block.data(), block.size());
      at = 0;
      if (filled == 0) break;
    }
    const char* start = block.data() + at;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', filled - at));
    if (!nl) {
      line.append(start, filled - at);
      at = filled;
      continue;
    }
    line.append(start, static_cast<std::size_t>(nl - start));
    at += static_cast<std::size_t>(nl - start) + 1;
    if (line.rfind("manifest-crc ", 0) == 0) {
      manifestCrc = ParseHex32(line.substr(13));
      break;
    }
    manifest += line;
    manifest += '\n';
    line.clear();
  }
  if (!manifestCrc) return damaged("no manifest checksum");
  if (*manifestCrc != Crc32(manifest.data(), manifest.size())) return damaged("manifest checksum");
  std::istringstream lines(manifest);
  std::getline(lines, line);
  if (line != kMagic) return damaged("not a snapshot file");
  Snapshot snap;
  struct Entry {
    std::uint32_t address, size, crc;
    bool erased;
  };
  std::vector<Entry> entries;
  std::uint64_t end = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("sector ", 0) == 0) {
      std::istringstream w(line.substr(7));
      std::string address, size, crc, kind, extra;
      w >> address >> size >> crc >> kind >> extra;
      const auto a = ParseHex32(address), k = ParseHex32(crc);
      const bool digits = !size.empty() && size.size() <= 5 &&
                          std::all_of(size.begin(), size.end(), [](char d) { return d >= '0' && d <= '9'; });
      const unsigned long n = digits ? std::strtoul(size.c_str(), nullptr, 10) : 0;
      if (!a || !k || n == 0 || n > kMaxSectorBytes || (kind != "erased" && kind != "data") || !extra.empty())
        return damaged("sector line");
      // Written in address order without overlaps, inside any flash the
      // host knows: this bounds what a damaged file can make us allocate.
      if (*a < end || std::uint64_t{*a} + n > kMaxFlashBytes) return damaged("sector line");
      end = std::uint64_t{*a} + n;
      entries.push_back({*a, static_cast<std::uint32_t>(n), *k, kind == "erased"});
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) return damaged("manifest line");
    snap.Add(line.substr(0, eq), line.substr(eq + 1));
  }
  if (!sectors) return snap;
  for (const Entry& e : entries) {
    std::vector<std::uint8_t> bytes(e.size, 0xFF);
    if (!e.erased && take(bytes.data(), bytes.size()) != bytes.size()) return damaged("short");
    const std::uint32_t crc = e.erased ? ErasedCrc32(bytes.size()) : Crc32(bytes.data(), bytes.size());
    if (crc != e.crc) return damaged("checksum of the sector at " + Hex32(e.address));
    snap.AddSector(e.address, std::move(bytes));
  }
  std::uint8_t extra = 0;
  if (take(&extra, 1) != 0) return damaged("bytes after the last sector");
  return snap;
}

std::uint32_t SectorCrc(const SavedSector& s) {
  return s.erased ? ErasedCrc32(s.bytes.size()) : Crc32(s.bytes.data(), s.bytes.size());
}

bool SectorsFit(const Snapshot& snapshot, std::uint32_t sectorBytes, std::uint32_t capacity, std::string& why) {
  for (const SavedSector& s : snapshot.sectors()) {
    if (sectorBytes == 0 || s.address % sectorBytes != 0 || s.bytes.size() != sectorBytes ||
        std::uint64_t{s.address} + s.bytes.size() > capacity) {
      why = "the sector at " + Hex32(s.address) + " (" + std::to_string(s.bytes.size()) +
            " bytes) is not a whole sector of this player's flash";
      return false;
    }
  }
  return true;
}

}  // namespace cli::safety
