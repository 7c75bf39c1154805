#include "platform/modules.h"

#include <dlfcn.h>

#include "platform/files.h"
#include "platform/text.h"

namespace plat {

Module::~Module() { Free(); }

Module::Module(Module&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }

Module& Module::operator=(Module&& o) noexcept {
  if (this != &o) {
    Free();
    handle_ = o.handle_;
    o.handle_ = nullptr;
  }
  return *this;
}

void Module::Free() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* Module::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

std::string SharedObjectName(std::string_view name) {
  name = BaseName(name);
  if (name.size() > 4 && EqualsIgnoreCase(name.substr(name.size() - 4), ".dll")) name.remove_suffix(4);
  return "lib" + std::string(name) + ".so";
}

std::string FolderOfAddress(const void* address) {
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname) return {};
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

}  // namespace plat
