#include "platform/kept_file.h"

namespace plat {

File* KeptFile::Use(const std::string& path, Missing missing, std::int64_t& size) {
  auto now = IdentifyPath(path);
  if (!now && missing == Missing::kCreate) {
    File made = File::Open(path, File::Mode::kCreateNew);
    now = IdentifyPath(path);
  }
  if (!now) {
    mapping_ = FileMapping();
    file_ = File();
    return nullptr;
  }
  if (!file_ || path != path_ || !now->SameFile(identity_)) {
    mapping_ = FileMapping();
    file_ = File::Open(path, File::Mode::kReadWrite);
    writable_ = static_cast<bool>(file_);
    if (!file_) file_ = File::Open(path, File::Mode::kRead);
    const auto opened = IdentifyOpen(file_);
    if (!opened) {
      file_ = File();
      return nullptr;
    }
    path_ = path;
    identity_ = *opened;
    // Replaced between the look and the open: what was opened counts.
    if (!opened->SameFile(*now)) now = opened;
  }
  size = now->size;
  // A file that grew or shrank is mapped again, at its new size.
  if (size != size_) mapping_ = FileMapping();
  size_ = size;
  return &file_;
}

std::uint8_t* KeptFile::Mapped() {
  if (!file_ || !writable_ || OpenFilesStandInTheWay()) return nullptr;
  if (!mapping_) mapping_ = FileMapping::Map(file_, static_cast<std::uint64_t>(size_));
  return mapping_.data();
}

void KeptFile::Done() {
  if (OpenFilesStandInTheWay()) {
    mapping_ = FileMapping();
    file_ = File();
  }
}

}  // namespace plat
