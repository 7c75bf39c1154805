// The page's files, built into the host (see embed_assets.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace serve {

struct Asset {
  std::string_view path;  // "/index.html"
  std::string_view contentType;
  const unsigned char* data;
  std::size_t size;
};

// nullptr for a path that is not one of the page's files.
const Asset* FindAsset(std::string_view path);

}  // namespace serve
