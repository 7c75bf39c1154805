// regsvr32 [/s] [/u] MODULE: loads a class module and calls its
// DllRegisterServer (or DllUnregisterServer with /u). /s keeps it quiet.
// Exit status: 0 done, 1 bad arguments, 3 module not loaded, 4 entry point
// missing, 5 the entry point failed.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/modules.h"

int main(int argc, char** argv) {
  bool silent = false, unregister = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "/s" || a == "/S" || a == "-s") {
      silent = true;
    } else if (a == "/u" || a == "/U" || a == "-u") {
      unregister = true;
    } else if (path.empty() && !a.empty()) {
      path = a;  // options are matched exactly first, so "/..." here is a path
    } else {
      if (!silent) std::fprintf(stderr, "regsvr32: unexpected argument %s\n", a.c_str());
      return 1;
    }
  }
  if (path.empty()) {
    if (!silent) std::fprintf(stderr, "Usage: regsvr32 [/s] [/u] MODULE\n");
    return 1;
  }
  if (path.find('/') == std::string::npos) path = "./" + path;
  plat::Module module = plat::Module::LoadPath(path);
  if (!module) {
    if (!silent) std::fprintf(stderr, "regsvr32: cannot load %s\n", path.c_str());
    return 3;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto fn = reinterpret_cast<std::int32_t (*)()>(module.Symbol(entry));
  if (!fn) {
    if (!silent) std::fprintf(stderr, "regsvr32: %s has no %s\n", path.c_str(), entry);
    return 4;
  }
  std::int32_t hr = fn();
  if (hr < 0) {
    if (!silent) std::fprintf(stderr, "regsvr32: %s in %s failed (0x%08x)\n", entry, path.c_str(), static_cast<unsigned>(hr));
    return 5;
  }
  if (!silent) std::printf("%s in %s succeeded.\n", entry, path.c_str());
  return 0;
}
