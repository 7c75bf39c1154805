#include "wavshift/filter_install.h"

#include "platform/files.h"
#include "platform/mediagraph/dshow.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "wavshift/graph_state.h"
#include "wavshift/trace.h"

namespace wavshift {

int ExtractFilterResource(int id, const char* type, const std::string& path) {
  auto resource = plat::FindModuleResource(g_hModule, id, type);
  if (!resource || resource->size == 0) return 0;
  // Written beside and renamed into place: an earlier copy may be loaded
  // in this process, and a module written only in part would be
  // registered broken.
  const std::string temp = plat::SiblingTempPath(path);
  plat::File file = plat::File::Open(temp, plat::File::Mode::kCreateNew);
  if (!file) return 0;
  plat::TempFile cleanup(temp);
  bool ok = file.Write(resource->data, resource->size);
  ok = file.Close() && ok;
  if (!ok || !plat::RenameFile(temp, path)) return 0;
  cleanup.Release();
  return 1;
}

int InstallWavDest() {
  using namespace mg;
  CoInitialize(nullptr);  // stays initialised
  ComPtr<IBaseFilter> filter;
  if (SUCCEEDED(CoCreateInstance(CLSID_WavDest, nullptr, CLSCTX_INPROC, IID_IBaseFilter, filter.PutVoid()))) return 1;
  const std::string path = plat::TempFolder() + "wavdest.ax";
  if (!ExtractFilterResource(kWavDestResourceId, kWavDestResourceType, path)) {
    ShowMessage(Message::kExtractFailed);
    return 0;
  }
  // Appended, not `literal + string`: GCC 12 at -O3 warns wrongly (-Wrestrict) on that.
  std::u16string parameters(1, u'"');
  parameters.append(plat::WideFromPath(path)).append(u"\" /s");
  if (plat::StartProgram(u"regsvr32", parameters, reinterpret_cast<const void*>(&InstallWavDest)) <= 32) {
    ShowMessage(Message::kRegisterFailed);
    return 0;
  }
  return 1;
}

}  // namespace wavshift
