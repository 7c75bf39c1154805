// Process-wide state of a conversion: the graph's interfaces (null between
// calls; ReleaseInterfaces lets them go in their fixed order) and the PCM
// format that the Ex exports ask for.
#pragma once

#include <cstdint>

#include "platform/mediagraph/dshow.h"
#include "platform/resources.h"

namespace wavshift {

struct OutputFormat {
  bool set = false;
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSec = 0;
  std::uint16_t bytesPerSample = 0;
};

extern mg::ComPtr<mg::IGraphBuilder> g_pGB;
extern mg::ComPtr<mg::IMediaControl> g_pMC;
extern mg::ComPtr<mg::IMediaEventEx> g_pME;
extern mg::ComPtr<mg::IBaseFilter> g_pSourceFile;
extern mg::ComPtr<mg::IBaseFilter> g_pWaveParser;
extern mg::ComPtr<mg::IBaseFilter> g_pACM_Wrapper;
extern mg::ComPtr<mg::IBaseFilter> g_pWAVDest;
extern mg::ComPtr<mg::IBaseFilter> g_pFileWriter;

extern OutputFormat g_outputFormat;
// This library's own module, for its resources.
extern plat::ModuleHandle g_hModule;

}  // namespace wavshift
