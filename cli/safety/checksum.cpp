#include "cli/safety/checksum.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace cli::safety {

namespace {

// Eight tables: table k gives the CRC of a byte followed by k zero bytes,
// so that eight bytes fold in with eight look-ups and no serial chain.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

std::uint32_t Crc32(const void* data, std::size_t bytes, std::uint32_t crc) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  crc = ~crc;
  // The bytes are read one by one: no alignment or byte order assumed.
  for (; bytes >= 8; bytes -= 8, p += 8) {
    const std::uint32_t lo = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                    std::uint32_t{p[3]} << 24);
    crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^ kTables[4][lo >> 24] ^
          kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
  }
  for (; bytes > 0; --bytes, ++p) crc = kTables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::optional<FileSum> FileCrc32(const std::string& path) {
  plat::File f = plat::File::Open(path, plat::File::Mode::kRead);
  if (!f) return std::nullopt;
  std::vector<std::uint8_t> piece(256 * 1024);
  FileSum sum;
  for (;;) {
    const std::size_t n = f.Read(piece.data(), piece.size());
    if (f.Failed()) return std::nullopt;
    if (n == 0) break;
    sum.crc = Crc32(piece.data(), n, sum.crc);
    sum.length += n;
  }
  return sum;
}

std::uint32_t ErasedCrc32(std::size_t bytes) {
  // Sectors come in one size or two; the last one asked for is kept.
  thread_local std::size_t lastBytes = 0;
  thread_local std::uint32_t lastCrc = 0;
  if (bytes != lastBytes || bytes == 0) {
    static constexpr std::array<std::uint8_t, 4096> kErased = [] {
      std::array<std::uint8_t, 4096> a{};
      a.fill(0xFF);
      return a;
    }();
    std::uint32_t crc = 0;
    for (std::size_t left = bytes; left > 0;) {
      const std::size_t n = std::min(left, kErased.size());
      crc = Crc32(kErased.data(), n, crc);
      left -= n;
    }
    lastBytes = bytes;
    lastCrc = crc;
  }
  return lastCrc;
}

bool AllErased(const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Eight bytes at a time, which compilers turn into wide compares.
  std::uint64_t all = ~std::uint64_t{0};
  for (; bytes >= 64; bytes -= 64, p += 64) {
    std::uint64_t w[8];
    std::memcpy(w, p, sizeof w);
    for (std::uint64_t x : w) all &= x;
    if (all != ~std::uint64_t{0}) return false;
  }
  for (; bytes > 0; --bytes, ++p)
    if (*p != 0xFF) return false;
  return true;
}

}  // namespace cli::safety
