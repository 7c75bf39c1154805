/*
 * Turns a pair of times into word and bit addresses by walking the stream frame by frame. The
 * times become frame numbers, the shared decoder is restarted, and its running bit count is noted
 * before the start frame and after the last one. Ends that were not reached fall back to where the
 * walk stopped, limited to the file size. The decoder is restarted again before returning, so the
 * walk does not disturb later decoding.
 */
#include "segment.h"

#include <algorithm>

#include "decoder_state.h"
#include "report.h"

namespace quarn {

namespace {

struct Position {
  std::int32_t word;
  std::uint16_t bit;
};

// The unsigned cast keeps counts from 2^31 up usable; 100 bits give word 6, bit 4.
Position At(std::int32_t totalBits) {
  auto bits = static_cast<std::uint32_t>(totalBits);
  return {static_cast<std::int32_t>(bits / 16), static_cast<std::uint16_t>(bits % 16)};
}

std::int32_t RoundUp(Position p) { return p.bit ? p.word + 1 : p.word; }

}  // namespace

SegmentPosition LocateSegment(std::uint32_t aTimeMs, std::uint32_t bTimeMs) {
  QuarnDecoderState& s = State();
  const double rate = s.sampleRate;
  // A frame is 1152 samples. At 44100 Hz, A = 1000 ms gives 38.28, cut to frame 38, and B = 2000
  // ms gives 76.56, rounded to 77.
  const double stopValue = ((bTimeMs * 0.001) * rate) * (1.0 / 1152);
  const std::int32_t stopFrame = TruncToInt32(stopValue + 0.5);
  report::StopFrame(stopValue, static_cast<std::int16_t>(stopFrame));
  const std::int32_t startFrame = TruncToInt32(((aTimeMs * 0.001) * rate) * (1.0 / 1152));
  report::StartStopFrames(startFrame, stopFrame);
  const auto estimate = static_cast<std::int32_t>(static_cast<std::int64_t>(stopFrame) - startFrame);

  Restart();
  FrameDecoder& d = s.decoder;
  SegmentPosition pos;
  bool haveStart = false, haveEnd = false;
  std::int32_t lastEnd = d.reader.totalBits;
  std::int32_t f = 0;
  if (!d.reader.endFlag) {
    for (;;) {
      // Tested before Walk, while the bit count still stands where frame f begins.
      if (f == startFrame) {
        Position p = At(d.reader.totalBits);
        pos.startWord = p.word;
        pos.startBit = p.bit;
        haveStart = true;
        if (stopFrame <= startFrame) {  // empty segment
          pos.endWord = RoundUp(p);
          pos.endBit = 0;
          haveEnd = true;
          break;
        }
      }
      if (!d.Walk()) break;
      lastEnd = d.reader.totalBits;
      if (f == stopFrame - 1) {
        Position p = At(d.reader.totalBits);
        pos.endWord = RoundUp(p);
        pos.endBit = p.bit;
        haveEnd = true;
        ++f;
        break;
      }
      ++f;
      if (d.reader.endFlag) break;
    }
  }
  report::DiffFrames(estimate);
  report::FrameCount(f);

  // Addresses never point past the file, also after a frame cut short.
  std::int64_t size = s.streamFile.Size();
  const auto fileWords = static_cast<std::int32_t>(std::min<std::int64_t>(size > 0 ? size / 2 : 0, INT32_MAX));
  const std::int32_t streamEnd = std::min(RoundUp(At(lastEnd)), fileWords);
  if (!haveStart) {
    pos.startWord = streamEnd;
    pos.startBit = 0;
  }
  if (!haveEnd) {
    pos.endWord = streamEnd;
    pos.endBit = 0;
  }
  pos.endWord = std::min(pos.endWord, fileWords);
  // Keeps start <= end after the end was cut to the file.
  pos.startWord = std::min(pos.startWord, pos.endWord);
  pos.frameCount = haveStart ? f - startFrame : 0;
  report::DiffFrames(pos.frameCount);
  Restart();
  return pos;
}

}  // namespace quarn
