#include "quarnenc/masked_stream.h"

#include <vector>

#include "platform/byte_order.h"

namespace quarnenc {

bool MaskedStreamWriter::Write(const std::uint8_t* data, std::size_t n) {
  if (n == 0) return true;
  if (!masked_) {
    position_ += n;
    return out_.Write(data, n);
  }
  std::vector<std::uint8_t> buf(data, data + n);
  for (std::size_t i = 0; i < n; ++i) {
    // Even stream offsets hold a word's high byte.
    const bool high = ((position_ + i) & 1) == 0;
    // position_ carries the parity between calls: after a 313-byte write the next byte takes the
    // low mask byte.
    buf[i] ^= high ? static_cast<std::uint8_t>(kStreamMask >> 8) : static_cast<std::uint8_t>(kStreamMask & 0xFF);
  }
  position_ += n;
  return out_.Write(buf.data(), n);
}

bool MaskedStreamWriter::Finish() {
  if (!masked_) return true;
  // The marker is only seen on a word boundary.
  if (position_ & 1) {
    const std::uint8_t zero = 0;
    if (!Write(&zero, 1)) return false;
  }
  std::uint8_t marker[4];
  for (int w = 0; w < 2; ++w) plat::StoreBe16(marker + 2 * w, kEndMarker[w]);
  return Write(marker, sizeof marker);
}

}  // namespace quarnenc
