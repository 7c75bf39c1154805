// Any bytes as an A-B file: its length and its segment decoding.
#include <cstdint>
#include <cstring>

#include "fuzz_util.h"
#include "hvxquarndec.h"

namespace {

constexpr std::size_t kMaxInput = 8192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) size = kMaxInput;
  static const std::string path = qfuzz::ScratchPath("segment.ab");
  if (!qfuzz::WriteFile(path, data, size)) return 0;
  qfuzz::QuietStdout quiet;

  const int32_t length = Quarn_GetABFileLength(path.c_str());
  if (size < 18 && length != -1) std::abort();

  // The header's frame count limits the frames; the file's bits limit them
  // too, so that a huge count cannot keep the loop going.
  std::int32_t frameCount = 0;
  if (size >= 18) std::memcpy(&frameCount, data + 10, sizeof frameCount);
  const std::size_t bound = size / 4 + 4;
  Quarn_RestartDecode();
  int16_t buf[2304];
  int32_t frames = 0;
  for (std::size_t n = 0;; ++n) {
    qfuzz::CheckBound(n, bound);
    const int32_t r = Quarn_DecodeABFile(path.c_str(), buf);
    if (r <= 0) {
      if (size < 18 && r != -1) std::abort();
      break;
    }
    if (r != 1152 && r != 2304) std::abort();
    ++frames;
  }
  if (frames > 0 && frames > frameCount) std::abort();
  // A second pass after a restart gives the same frames. (In every other
  // run, picked by the input's length: the decoding is most of a run.)
  if (size % 2 == 0) {
    Quarn_RestartDecode();
    int32_t again = 0;
    for (std::size_t n = 0;; ++n) {
      qfuzz::CheckBound(n, bound);
      if (Quarn_DecodeABFile(path.c_str(), buf) <= 0) break;
      ++again;
    }
    if (again != frames) std::abort();
  }
  Quarn_CloseAudioFile();
  std::remove(path.c_str());
  return 0;
}
