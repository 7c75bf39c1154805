#include "silence_detector.h"

#include <algorithm>

#include "halvicodec/g7221/g7221.h"

namespace orla {
namespace {

// Mean absolute sample value of frame j, read from `source`; a frame past
// the samples (or cut short by their end) averages over what it has.
float FrameLevel(SampleSource& source, std::int64_t sampleCount, std::int64_t j, int frameLength) {
  const std::int64_t wanted = std::clamp<std::int64_t>(sampleCount - j * frameLength, 0, frameLength);
  std::int16_t piece[g7221::kMaxFrameLength];
  std::int64_t sum = 0;
  for (std::int64_t left = wanted; left > 0;) {
    const std::size_t n = source.Read(piece, static_cast<std::size_t>(std::min<std::int64_t>(left, g7221::kMaxFrameLength)));
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t v = piece[i];
      sum += v < 0 ? -v : v;
    }
    left -= static_cast<std::int64_t>(n);
  }
  return static_cast<float>(sum) / static_cast<float>(wanted > 0 ? wanted : 1);
}

// The level averaged over this frame and the two before it.
class LevelAverage {
 public:
  float Next(float level) {
    const float m = (p2_ + p1_ + level) / 3.0f;
    p2_ = p1_;
    p1_ = level;
    return m;
  }

 private:
  float p1_ = 0.0f, p2_ = 0.0f;
};

// Marks in the order found, at most kMaxMarks; one entry more stays unset
// because the pair cancellation looks at the entry after the last mark.
class MarkList {
 public:
  MarkList() : marks_(kMaxMarks + 1) {
    for (auto& m : marks_) m.position = -1;
  }

  void Add(const Mark& m) {
    if (count_ == kMaxMarks) {
      dropped_ = true;
      return;
    }
    marks_[count_++] = m;
  }

  // A silence too short for the grouping leaves two marks on one slot.
  void CancelPairsOnOneSlot() {
    std::int32_t prev = marks_[0].position;
    for (std::size_t i = 1; i <= count_; ++i) {
      if (marks_[i].position == prev) marks_[i].position = marks_[i - 1].position = -1;
      prev = marks_[i].position;
    }
  }

  std::vector<Mark> Placed() const {
    std::vector<Mark> result;
    for (std::size_t i = 0; i < count_; ++i)
      if (marks_[i].position >= 0) result.push_back(marks_[i]);
    // With marks cut off, the rest of the segment is coded as voice.
    if (dropped_ && !result.empty() && result.back().data == 0) result.pop_back();
    return result;
  }

 private:
  std::vector<Mark> marks_;
  std::size_t count_ = 0;
  bool dropped_ = false;
};

// Where a silence found in frame s of the slot group at g begins: after the
// hangover, in this group or the next; near the end it moves toward the end.
// `last` becomes the first group that may take the next mark.
Mark SilenceStart(std::int64_t g, std::int64_t s, std::int64_t frameCount, std::int64_t& last) {
  last = g + 4;
  std::int64_t position = g;
  std::int64_t offset = s + kSilenceHangover;
  if (frameCount - g - (s + kSilenceHangover) < 4) {
    offset = frameCount - g;
    if (offset >= 4) {
      position = g + 4;
      offset -= 4;
      if (offset >= 4) offset = 3;
      last += 4;
    }
  } else if (s + kSilenceHangover >= 4) {
    position = g + 4;
    offset = s + kSilenceHangover - 4;
    last = g + 8;
  }
  return Mark{static_cast<std::int32_t>(position), kMarkSilence, 0, static_cast<std::int16_t>(offset)};
}

// Where voice found in frame s of the group at g begins: one frame of
// lead-in, reaching back into the group before when s is its first frame.
Mark VoiceStart(std::int64_t g, std::int64_t s, std::int64_t& last) {
  last = g + 4;
  std::int64_t position = g;
  std::int64_t offset = s - 1;
  if (offset < 0) {
    offset += 4;
    position = g - 4;
    last = g;
    if (position < 0) {
      position = 0;
      offset = 0;
      last = 4;
    }
  }
  return Mark{static_cast<std::int32_t>(position), kMarkSilence, 1, static_cast<std::int16_t>(offset)};
}

}  // namespace

std::vector<Mark> DetectSilence(SampleSource& source, std::int64_t sampleCount, std::int64_t frameCount,
                                int frameLength) {
  MarkList marks;
  LevelAverage average;
  bool silent = false;
  std::int64_t last = 0;
  for (std::int64_t j = 0; j < frameCount; ++j) {
    const float m = average.Next(FrameLevel(source, sampleCount, j, frameLength));
    if (j == 0) silent = m > kSilenceThreshold;  // a loud start gives a voice mark at 0
    const std::int64_t g = j / kMarkSlotPeriod * kMarkSlotPeriod;
    const std::int64_t s = j - g;
    if (m < kSilenceThreshold && !silent && g >= last) {
      silent = true;
      marks.Add(SilenceStart(g, s, frameCount, last));
    }
    if (m >= kSilenceThreshold && silent && g >= last) {
      silent = false;
      marks.Add(VoiceStart(g, s, last));
    }
  }
  marks.CancelPairsOnOneSlot();
  return marks.Placed();
}

std::vector<Mark> DetectSilence(const std::int16_t* samples, std::int64_t sampleCount, std::int64_t frameCount,
                                int frameLength) {
  BufferSource source(samples, sampleCount);
  return DetectSilence(source, sampleCount, frameCount, frameLength);
}

}  // namespace orla
