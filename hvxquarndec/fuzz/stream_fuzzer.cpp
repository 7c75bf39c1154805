// Any bytes as an MRC file: open, length, WAV output, A-B positions and
// segment decoding, with the invariants that tie them together.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "fuzz_util.h"
#include "hvxquarndec.h"
#include "hvxquarndec/stream_format.h"
#include "platform/byte_order.h"

namespace {

// Past what the fuzzer makes (4 KB); longer files, replayed, are cut here.
constexpr std::size_t kMaxInput = 8192;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::vector<std::uint8_t> out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

void Require(bool condition) {
  if (!condition) std::abort();
}

struct Segment {
  int32_t start = -1, end = -1, frames = -1;
  uint16_t startBit = 0, endBit = 0, magic = 0, fixed = 0, copy = 0, zero = 0;
};

Segment Locate(uint32_t a, uint32_t b, std::size_t fileWords) {
  Segment s;
  const uint16_t r = Quarn_TransferABTimeToABWordAddr(a, b, &s.start, &s.end, &s.startBit, &s.endBit, &s.magic,
                                                      &s.fixed, &s.copy, &s.zero, &s.frames);
  Require(r == s.startBit && s.copy == s.startBit && s.startBit < 16 && s.endBit < 16);
  Require(s.magic == 0x0E1F && s.fixed == 0x0FFF && s.zero == 0);
  Require(s.start >= 0 && s.start <= s.end && static_cast<std::size_t>(s.end) <= fileWords && s.frames >= 0);
  return s;
}

// Decodes a segment from the open stream; the samples of every frame.
std::vector<int16_t> DecodeSegment(const Segment& s, std::size_t bound, int32_t* frames, int32_t* last) {
  Quarn_RestartDecode();
  std::vector<int16_t> all;
  int16_t buf[2304];
  *frames = 0;
  for (;;) {
    const int32_t n = Quarn_DecodeA(s.start, s.startBit, s.frames, buf);
    if (n <= 0) {
      *last = n;
      return all;
    }
    Require(n == 1152 || n == 2304);
    all.insert(all.end(), buf, buf + n);
    qfuzz::CheckBound(static_cast<std::size_t>(++*frames), bound);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) size = kMaxInput;
  static const std::string stream = qfuzz::ScratchPath("stream.mrc");
  static const std::string wav = qfuzz::ScratchPath("stream.wav");
  static const std::string ab = qfuzz::ScratchPath("stream.ab");
  if (!qfuzz::WriteFile(stream, data, size)) return 0;
  const std::size_t fileWords = size / 2;
  // Every frame takes at least its 32 header bits from the file.
  const std::size_t bound = size / 4 + 4;
  qfuzz::QuietStdout quiet;

  const int32_t opened = Quarn_OpenAudioFile(stream.c_str());
  Require(opened == 0 || opened == 1);
  Require(IsQuarnBitstream(stream.c_str()) == opened);
  Require(Quarn_OpenAudioFile(stream.c_str()) == opened);
  int32_t rate = 0, kbps = 0, channels = 0, pcmRate = 0;
  uint16_t bits = 0;
  Quarn_GetMRCFormat(&rate, &kbps, &channels);
  Quarn_GetWaveFormat(&rate, &pcmRate, &bits, &channels);
  const int32_t lengthMs = Quarn_GetMRCLength();

  // Each pass below walks or decodes the whole stream again, so a run takes
  // one of two halves, picked by the input's length: the stream as a whole,
  // or one A-B segment of it.
  if (size % 2 == 0) {
    // The WAV file: consistent sizes, whole frames.
    Require(Quarn_TransferToWavFile(wav.c_str(), 1) == 0);
    const std::vector<std::uint8_t> wavBytes = ReadAll(wav);
    Require(wavBytes.size() >= 44 && std::memcmp(wavBytes.data(), "RIFF", 4) == 0);
    const std::uint32_t dataBytes = plat::LoadLe32(&wavBytes[40]);
    Require(dataBytes == wavBytes.size() - 44 && plat::LoadLe32(&wavBytes[4]) == dataBytes + 36 && dataBytes % 2304 == 0);

    // The whole stream as one segment decodes to the WAV file's samples, and
    // its frame count gives the length. (Without a rate every time maps to
    // frame 0. A segment's first word is read without the marker check, so a
    // stream that starts with the marker's first word may end elsewhere.)
    const Segment whole = Locate(0, 0xFFFFFFFFu, fileWords);
    int32_t frames = 0, last = 0;
    const std::vector<int16_t> samples = DecodeSegment(whole, bound, &frames, &last);
    const std::size_t at = size >= 2 && plat::LoadLe16(data) == quarn::kABMagic ? quarn::kABHeaderBytes : 0;
    const bool markerFirst = size >= at + 2 && quarn::UnmaskWord(data + at) == 0xFFFD;
    if (rate > 0 && !markerFirst) {
      Require(frames == whole.frames && last == 0);
      Require(samples.size() * 2 == dataBytes &&
              (dataBytes == 0 || std::memcmp(samples.data(), wavBytes.data() + 44, dataBytes) == 0));
      Require(lengthMs == static_cast<int32_t>(whole.frames * 1152.0 / rate * 1000));
    }
  } else {
    // A segment inside, across the end of or before the stream.
    static constexpr uint32_t kTimes[][2] = {{0, 100}, {1000, 2000}, {700, 300}, {30, 31}};
    const auto& t = kTimes[size / 2 % std::size(kTimes)];
    const Segment s = Locate(t[0], t[1], fileWords);
    int32_t first = 0, lastWord = 0;
    ABHeader h{};
    Require(Quarn_GetABInfo(t[0], t[1], &first, &lastWord, &h) == 1);
    const uint32_t hFrames = h.frameCount, hWords = h.wordCount;
    Require(first == s.start && lastWord == s.end - 1 && hWords == static_cast<uint32_t>(s.end - s.start));
    Require(hFrames == static_cast<uint32_t>(s.frames) && h.startBit == s.startBit);
    Require(Quarn_GenABFile(t[0], t[1], ab.c_str()) == 1);
    Require(ReadAll(ab).size() == 18 + 2 * static_cast<std::size_t>(hWords));
    int32_t frames = 0, last = 0;
    DecodeSegment(s, bound, &frames, &last);
    Require(frames <= s.frames);

    // The A-B file, decoded from its own file (this replaces the stream).
    Quarn_RestartDecode();
    int16_t buf[2304];
    for (std::size_t n = 0;; ++n) {
      qfuzz::CheckBound(n, bound);
      if (Quarn_DecodeABFile(ab.c_str(), buf) <= 0) break;
    }
  }
  Quarn_CloseAudioFile();
  std::remove(stream.c_str());
  std::remove(wav.c_str());
  std::remove(ab.c_str());
  return 0;
}
