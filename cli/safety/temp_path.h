// A temporary file or folder of the host: removed when it goes out of
// scope, and by the interrupt handling if Ctrl-C ends the process first.
#pragma once

#include <string>

namespace cli::safety {

class TempPath {
 public:
  explicit TempPath(std::string path);
  ~TempPath();
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  const std::string& path() const { return path_; }
  // The file has been renamed into its place: nothing to remove.
  void Release();

 private:
  std::string path_;
};

}  // namespace cli::safety
