/*
 * Defines the globals that the conversion steps share, and looks up the library's own module when
 * it is loaded, so that InstallWavDest can find its resource.
 */
#include "wavshift/graph_state.h"

namespace wavshift {

mg::IGraphBuilder* g_pGB = nullptr;
mg::IMediaControl* g_pMC = nullptr;
mg::IMediaEventEx* g_pME = nullptr;
mg::IBaseFilter* g_pSourceFile = nullptr;
mg::IBaseFilter* g_pWaveParser = nullptr;
mg::IBaseFilter* g_pACM_Wrapper = nullptr;
mg::IBaseFilter* g_pWAVDest = nullptr;
mg::IBaseFilter* g_pFileWriter = nullptr;

OutputFormat g_outputFormat;
plat::ModuleHandle g_hModule = nullptr;

namespace {
// Any address inside this library identifies its module; the function uses its own.
__attribute__((constructor)) void Attach() { g_hModule = plat::ModuleOfAddress(reinterpret_cast<const void*>(&Attach)); }
__attribute__((destructor)) void Detach() { g_hModule = nullptr; }
}  // namespace

}  // namespace wavshift
