// Loading libraries by their Windows file names.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// A loaded shared object; unloaded when it goes out of scope.
class Module {
 public:
  Module() = default;
  ~Module();
  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads a library by bare file name: "HalviCodec.dll" loads
  // libHalviCodec.so, searching first the folder of the library that holds
  // `caller` (any address inside it), by full path, then the loader's
  // standard search (Windows: the safe search, without the current folder
  // and PATH).
  static Module LoadByName(std::string_view windowsName, const void* caller);
  // As LoadByName from the program itself, then beside the libraries the
  // process has loaded: the loader's own search follows the run path of
  // whoever calls it, which a sanitizer's interceptor replaces.
  static Module LoadBesideLoaded(std::string_view windowsName);
  // Loads a library by path as it stands.
  static Module LoadPath(const std::string& path);

  bool IsLoaded() const { return handle_ != nullptr; }
  explicit operator bool() const { return IsLoaded(); }
  void* Symbol(const char* name) const;
  void Free();

 private:
  explicit Module(void* h) : handle_(h) {}
  void* handle_ = nullptr;
};

// "HalviCodec.dll" -> "libHalviCodec.so".
std::string SharedObjectName(std::string_view windowsName);
// Folder (with trailing '/') of the loaded object that holds `address`.
std::string FolderOfAddress(const void* address);

}  // namespace plat
