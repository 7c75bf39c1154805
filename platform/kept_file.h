// A file opened by its path and kept open between uses for as long as the
// path still names it: a file replaced, removed or made again under the
// same name is opened afresh at the next use. Where an open file would
// stop others from replacing or removing it, each use closes it again.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_identity.h"
#include "platform/files.h"

namespace plat {

class KeptFile {
 public:
  enum class Missing { kFail, kCreate };

  // The file at `path`, open for reading and writing (reading only when
  // it cannot be written); null when there is none or it cannot be
  // opened. `size` is its length now.
  File* Use(const std::string& path, Missing missing, std::int64_t& size);
  // After each use.
  void Done();
  bool writable() const { return writable_; }
  // In a use, the whole file mapped (see FileMapping) when it is writable
  // and the platform keeps it open; null otherwise. Valid until Done.
  std::uint8_t* Mapped();

 private:
  std::string path_;
  File file_;
  FileMapping mapping_;  // of size_ bytes
  std::int64_t size_ = 0;
  FileIdentity identity_;
  bool writable_ = false;
};

}  // namespace plat
