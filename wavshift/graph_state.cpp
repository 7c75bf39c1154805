/*
 * Defines the conversion's globals, whose interface pointers start out null, and ties the module
 * handle to this library's load and unload.
 */
#include "wavshift/graph_state.h"

namespace wavshift {

mg::ComPtr<mg::IGraphBuilder> g_pGB;
mg::ComPtr<mg::IMediaControl> g_pMC;
mg::ComPtr<mg::IMediaEventEx> g_pME;
mg::ComPtr<mg::IBaseFilter> g_pSourceFile;
mg::ComPtr<mg::IBaseFilter> g_pWaveParser;
mg::ComPtr<mg::IBaseFilter> g_pACM_Wrapper;
mg::ComPtr<mg::IBaseFilter> g_pWAVDest;
mg::ComPtr<mg::IBaseFilter> g_pFileWriter;

OutputFormat g_outputFormat;
plat::ModuleHandle g_hModule = nullptr;

namespace {
// The function's own address lies in this library, which is how the module is found.
__attribute__((constructor)) void Attach() { g_hModule = plat::ModuleOfAddress(reinterpret_cast<const void*>(&Attach)); }
__attribute__((destructor)) void Detach() { g_hModule = nullptr; }
}  // namespace

}  // namespace wavshift
