// Whether two paths name the same file on disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

class File;

// Which file a path or an open file is (its volume and its index there),
// and how long it is now.
struct FileIdentity {
  std::uint64_t volume = 0, index = 0;
  std::int64_t size = 0;
  bool SameFile(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
};
// Nullopt when there is no such file.
std::optional<FileIdentity> IdentifyPath(const std::string& path);
std::optional<FileIdentity> IdentifyOpen(const File& file);
// Whether a file held open stops others from replacing or removing it
// (Windows), so that it should not be kept open between uses.
bool OpenFilesStandInTheWay();

// True when both paths exist and lead to one file (through links, "./",
// or a case-insensitive file system alike).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace plat
