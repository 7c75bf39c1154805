#include "bit_reader.h"

namespace quarn {

void BitReader::PrimingRead() {
  std::uint16_t w = 0;
  if (file == nullptr || !file->ReadWord(w)) {
    endFlag = 1;
    return;
  }
  currentWord = static_cast<std::uint16_t>(w ^ mask);
  usedBits = 0;
}

}  // namespace quarn
