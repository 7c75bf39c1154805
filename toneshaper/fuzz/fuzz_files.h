// Scratch files for the fuzz targets: one private folder per process,
// removed at exit.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include "platform/testing/test_support.h"

namespace toneshaper::fuzz {

inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path dir = [] {
    const std::string templ = plat::testing::MakeTempFolder("toneshaper-fuzz-");
    if (templ.empty()) std::abort();
    return std::filesystem::path(templ);
  }();
  // Registered once the path exists, so it runs before the path is destroyed.
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return true;
  }();
  (void)cleanup;
  return dir;
}

inline std::string ScratchPath(const char* name) { return (ScratchFolder() / name).string(); }

inline void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (size) f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!f) std::abort();
}

}  // namespace toneshaper::fuzz
