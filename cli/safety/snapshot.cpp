#include "cli/safety/snapshot.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "cli/safety/checksum.h"
#include "cli/safety/temp_path.h"
#include "platform/durable_files.h"
#include "platform/files.h"

namespace cli::safety {

namespace {

constexpr const char* kMagic = "taledeck-snapshot 1";
constexpr std::size_t kMaxManifest = 1u << 20;

std::string Hex32(std::uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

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

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    if (auto v = ParseHex32(hex.substr(i, 2))) out.push_back(static_cast<std::uint8_t>(*v));
  return out;
}

void Snapshot::Set(const std::string& key, const std::string& value) {
  std::erase_if(fields_, [&](const auto& f) { return f.first == key; });
  fields_.emplace_back(key, value);
}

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
  s.erased = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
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
                Hex32(Crc32(s.bytes.data(), s.bytes.size())) + (s.erased ? " erased\n" : " data\n");
  manifest += "manifest-crc " + Hex32(Crc32(manifest.data(), manifest.size())) + "\n";

  TempPath temp(plat::SiblingTempPath(path));
  {
    plat::File f = plat::File::Open(temp.path(), plat::File::Mode::kCreate);
    bool ok = f && f.Write(manifest.data(), manifest.size());
    for (const auto& s : sectors_)
      if (ok && !s.erased) ok = f.Write(s.bytes.data(), s.bytes.size());
    if (!ok || !f.Flush() || !f.Close()) {
      error = "cannot write " + path;
      return false;
    }
  }
  if (!plat::ReplaceFileAtomically(temp.path(), path)) {
    error = "cannot put " + path + " in place";
    return false;
  }
  temp.Release();
  if (!plat::SyncFolder(std::string(plat::DirName(path)))) {
    error = "cannot flush the folder of " + path;
    return false;
  }
  return true;
}

std::optional<Snapshot> Snapshot::Read(const std::string& path, std::string& error) { return Load(path, true, error); }

std::optional<Snapshot> Snapshot::ReadManifest(const std::string& path, std::string& error) {
  return Load(path, false, error);
}

std::optional<Snapshot> Snapshot::Load(const std::string& path, bool sectors, std::string& error) {
  plat::File f = plat::File::Open(path, plat::File::Mode::kRead);
  if (!f) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  const auto damaged = [&](const std::string& why) {
    error = path + " is damaged (" + why + ")";
    return std::nullopt;
  };
  // The manifest ends with its own checksum line.
  // Read in blocks; the sectors start right after the checksum line.
  std::string manifest;
  std::string line;
  char c;
  std::optional<std::uint32_t> manifestCrc;
  std::string block;
  std::int64_t blockStart = 0;
  std::size_t at = 0;
  bool done = false;
  while (!done && manifest.size() + line.size() < kMaxManifest) {
    if (at == block.size()) {
      blockStart += static_cast<std::int64_t>(block.size());
      block.assign(64 * 1024, '\0');
      block.resize(f.Read(block.data(), block.size()));
      at = 0;
      if (block.empty()) break;
    }
    c = block[at++];
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    if (line.rfind("manifest-crc ", 0) == 0) {
      manifestCrc = ParseHex32(line.substr(13));
      done = true;
      break;
    }
    manifest += line + "\n";
    line.clear();
  }
  if (done && !f.Seek(blockStart + static_cast<std::int64_t>(at))) return damaged("short");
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
  while (std::getline(lines, line)) {
    if (line.rfind("sector ", 0) == 0) {
      std::istringstream w(line.substr(7));
      std::string address, size, crc, kind;
      w >> address >> size >> crc >> kind;
      const auto a = ParseHex32(address), k = ParseHex32(crc);
      const unsigned long n = std::strtoul(size.c_str(), nullptr, 10);
      if (!a || !k || n == 0 || n > (1u << 16) || (kind != "erased" && kind != "data")) return damaged("sector line");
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
    if (!e.erased && f.Read(bytes.data(), bytes.size()) != bytes.size()) return damaged("short");
    if (Crc32(bytes.data(), bytes.size()) != e.crc) return damaged("checksum of the sector at " + Hex32(e.address));
    snap.AddSector(e.address, std::move(bytes));
  }
  if (f.Read(&c, 1) != 0) return damaged("bytes after the last sector");
  return snap;
}

}  // namespace cli::safety
