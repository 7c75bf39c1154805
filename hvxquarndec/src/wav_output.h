// Conversion of the open stream into a canonical 44-byte-header WAV file.
#pragma once

#include <cstdint>
#include <string>

namespace quarn {

// Restarts and decodes the open stream into `path`; 0 on success, -1 when
// the file cannot be created or written, or holds more than its header can
// state (then it is removed).
std::int32_t WriteWav(const std::string& path);

}  // namespace quarn
