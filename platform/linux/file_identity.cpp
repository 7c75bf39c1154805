/*
 * Identifies a file by its device and inode numbers, taken from stat for a path or fstat for an
 * open file; SameFile compares the two.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

#include "platform/files.h"

namespace plat {

namespace {

FileIdentity FromStat(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size)};
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  const auto ia = IdentifyPath(a), ib = IdentifyPath(b);
  return ia && ib && ia->SameFile(*ib);
}

std::optional<FileIdentity> IdentifyPath(const std::string& path) {
  struct stat st;
  // stat follows links, so a link and its target get the same identity.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FromStat(st);
}

std::optional<FileIdentity> IdentifyOpen(const File& file) {
  struct stat st;
  if (!file || ::fstat(file.Descriptor(), &st) != 0) return std::nullopt;
  return FromStat(st);
}

// With false, KeptFile keeps its file and mapping open between uses.
bool OpenFilesStandInTheWay() { return false; }

}  // namespace plat
