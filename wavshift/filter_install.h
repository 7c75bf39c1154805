// Writing out and registering the carried WAV Dest filter.
#pragma once

#include <string>

namespace wavshift {

inline constexpr int kWavDestResourceId = 101;
inline constexpr const char* kWavDestResourceType = "WAVDEST_FILTER";

// Writes the resource to `path` (created anew); 1 on success, 0 on failure.
int ExtractFilterResource(int id, const char* type, const std::string& path);
// WavshiftInit's work: 1 when the filter can be created or its
// registration was started, 0 after a failure (shown in a message box).
int InstallWavDest();

}  // namespace wavshift
