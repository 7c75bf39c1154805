// Sectors of a player kept on disk, with a manifest: the saved state before
// a change and the whole-player backup share this one file format. Every
// sector and the manifest carry a CRC-32; a file that fails one is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli::safety {

struct SavedSector {
  std::uint32_t address = 0;
  bool erased = false;  // all 0xFF: nothing stored but the fact
  std::vector<std::uint8_t> bytes;
};

class Snapshot {
 public:
  // Manifest lines "key=value"; a key may repeat.
  void Set(const std::string& key, const std::string& value);
  void Add(const std::string& key, const std::string& value) { fields_.emplace_back(key, value); }
  std::string Get(const std::string& key) const;
  std::vector<std::string> All(const std::string& key) const;

  void AddSector(std::uint32_t address, std::vector<std::uint8_t> bytes);
  const std::vector<SavedSector>& sectors() const { return sectors_; }
  // The saved sector that starts at `address`, or null.
  const SavedSector* Find(std::uint32_t address) const;
  std::uint64_t StoredBytes() const;

  // Writes the file durably: beside it first, flushed, then renamed into
  // place and the folder flushed.
  bool Write(const std::string& path, std::string& error) const;
  // Null with `error` set when the file cannot be read or is damaged (then
  // `damaged` is set: a checksum, a length or a line is wrong).
  static std::optional<Snapshot> Read(const std::string& path, std::string& error, bool* damaged = nullptr);
  // The manifest's fields alone (its checksum checked, no sector read).
  static std::optional<Snapshot> ReadManifest(const std::string& path, std::string& error, bool* damaged = nullptr);
  // The same from bytes in memory; `error` says what is damaged.
  static std::optional<Snapshot> FromBytes(const std::uint8_t* data, std::size_t size, bool sectors, std::string& error);

 private:
  static std::optional<Snapshot> Load(const std::string& path, bool sectors, std::string& error, bool* damaged);
  static std::optional<Snapshot> Parse(const std::function<std::size_t(void*, std::size_t)>& read, bool sectors,
                                       std::string& error);
  std::vector<std::pair<std::string, std::string>> fields_;
  std::vector<SavedSector> sectors_;  // by address
};

// A saved sector's CRC-32; an erased one's without reading its bytes.
std::uint32_t SectorCrc(const SavedSector& sector);

// Every saved sector is a whole sector of a flash of `capacity` bytes:
// aligned, `sectorBytes` long and inside. A saved state, an undo record or
// a backup must pass before any of its sectors is used; `why` says which
// does not.
bool SectorsFit(const Snapshot& snapshot, std::uint32_t sectorBytes, std::uint32_t capacity, std::string& why);

// Eight lower-case hex digits, as manifests write addresses and CRCs.
std::string Hex32(std::uint32_t v);
std::string HexBytes(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> FromHex(const std::string& hex);

}  // namespace cli::safety
