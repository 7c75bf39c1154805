// One line per call, appended to FWPORT_LOG.
#pragma once

#include <string>

namespace fwport {

// Appends `line` and " FAIL" when the call failed; nothing without a log.
void AppendLog(const std::string& logPath, const std::string& line, bool failed);

}  // namespace fwport
