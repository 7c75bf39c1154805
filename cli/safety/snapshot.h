// Sectors of a player kept on disk, with a manifest: the saved state before
// a change and the whole-player backup share this one file format. Every
// sector and the manifest carry a CRC-32; a file that fails one is refused.
#pragma once

#include <cstdint>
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
  static std::optional<Snapshot> Read(const std::string& path, std::string& error);
  // The manifest's fields alone (its checksum checked, no sector read).
  static std::optional<Snapshot> ReadManifest(const std::string& path, std::string& error);

 private:
  static std::optional<Snapshot> Load(const std::string& path, bool sectors, std::string& error);
  std::vector<std::pair<std::string, std::string>> fields_;
  std::vector<SavedSector> sectors_;  // by address
};

std::string HexBytes(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> FromHex(const std::string& hex);

}  // namespace cli::safety
