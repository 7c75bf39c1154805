/*
 * Appends one line to the call log, opening the file for each call and creating it when the first
 * open fails; failures are silent.
 */
#include "fwport/call_log.h"

#include "platform/files.h"

namespace fwport {

void AppendLog(const std::string& logPath, const std::string& line, bool failed) {
  if (logPath.empty()) return;
  plat::File f = plat::File::Open(logPath, plat::File::Mode::kReadWrite);
  if (!f) f = plat::File::Open(logPath, plat::File::Mode::kCreateNew);
  if (!f || !f.SeekEnd()) return;
  std::string text = line + (failed ? " FAIL\n" : "\n");
  f.Write(text.data(), text.size());
}

}  // namespace fwport
