/*
 * Turns Windows module names into shared object names and loads them, trying the caller's folder
 * before the loader's own search path. RTLD_NOW makes a missing function fail the load instead of
 * a later call.
 */
#include "platform/modules.h"

#include <dlfcn.h>
#include <link.h>

#include "platform/files.h"
#include "platform/text.h"

namespace plat {

void Module::Free() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* Module::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

std::string SharedObjectName(std::string_view name) {
  name = BaseName(name);
  // "dir/Codec.DLL" becomes "libCodec.so"; the case of the rest is kept, which matters on Linux.
  if (name.size() > 4 && EqualsIgnoreCase(name.substr(name.size() - 4), ".dll")) name.remove_suffix(4);
  return "lib" + std::string(name) + ".so";
}

std::string FolderOfAddress(const void* address) {
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname) return {};
  // DirName keeps the trailing '/', so callers append a file name directly.
  return std::string(DirName(info.dli_fname));
}

Module Module::LoadPath(const std::string& path) {
  return Module(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

Module Module::LoadByName(std::string_view windowsName, const void* caller) {
  const std::string so = SharedObjectName(windowsName);
  const std::string folder = FolderOfAddress(caller);
  if (!folder.empty()) {
    if (void* h = ::dlopen((folder + so).c_str(), RTLD_NOW | RTLD_LOCAL)) return Module(h);
  }
  return Module(::dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL));
}

Module Module::LoadBesideLoaded(std::string_view windowsName) {
  // Without a caller only the loader's search path is tried; the walk over the folders of loaded
  // modules is the fallback.
  if (Module m = LoadByName(windowsName, nullptr)) return m;
  struct Search {
    std::string so;
    void* handle = nullptr;
  } search{SharedObjectName(windowsName)};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        // The main program is listed with an empty name; returning 0 goes on to the next module, 1
        // ends the walk.
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        const std::string path = std::string(DirName(info->dlpi_name)) + s->so;
        if (FileExists(path)) s->handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        return s->handle ? 1 : 0;
      },
      &search);
  return Module(search.handle);
}

}  // namespace plat
