#include "fwport/call_log.h"

#include "platform/kept_file.h"

namespace fwport {

void AppendLog(const std::string& logPath, const std::string& line, bool failed) {
  if (logPath.empty()) return;
  // Kept open from line to line while the path still names it; a log that
  // a test removes or replaces is started afresh.
  static plat::KeptFile kept;
  std::int64_t size = 0;
  plat::File* f = kept.Use(logPath, plat::KeptFile::Missing::kCreate, size);
  if (f && kept.writable()) {
    const std::string text = line + (failed ? " FAIL\n" : "\n");
    f->WriteAt(size, text.data(), text.size());
  }
  kept.Done();
}

}  // namespace fwport
