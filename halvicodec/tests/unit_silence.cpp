#include <gtest/gtest.h>

#include <vector>

#include "silence_detector.h"

namespace orla {
namespace {

constexpr int L = 320;

// Frames of constant magnitude: each entry is one frame's mean absolute level.
std::vector<std::int16_t> Frames(const std::vector<int>& levels) {
  std::vector<std::int16_t> s;
  for (std::size_t j = 0; j < levels.size(); ++j)
    for (int i = 0; i < L; ++i) s.push_back(static_cast<std::int16_t>(i % 2 ? levels[j] : -levels[j]));
  return s;
}

std::vector<Mark> Detect(const std::vector<std::int16_t>& s) {
  const auto frames = static_cast<std::int64_t>((s.size() + L - 1) / L);
  return DetectSilence(s.data(), static_cast<std::int64_t>(s.size()), frames, L);
}

void ExpectMarks(const std::vector<Mark>& got, const std::vector<Mark>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].position, want[i].position) << i;
    EXPECT_EQ(got[i].type, want[i].type) << i;
    EXPECT_EQ(got[i].data, want[i].data) << i;
    EXPECT_EQ(got[i].offset, want[i].offset) << i;
  }
}

TEST(DetectSilence, AllZeroInputFallsSilentAfterTheHangover) {
  ExpectMarks(Detect(std::vector<std::int16_t>(7 * L, 0)), {{0, 4, 0, 3}});
  ExpectMarks(Detect(std::vector<std::int16_t>(40 * L, 0)), {{0, 4, 0, 3}});
}

TEST(DetectSilence, LoudFirstFrameGivesAVoiceMarkAtZero) {
  ExpectMarks(Detect(Frames(std::vector<int>(20, 100))), {{0, 4, 1, 0}});
  // Level 90 smooths to exactly 30: neither silent nor a voice mark.
  std::vector<int> levels(20, 100);
  levels[0] = 90;
  ExpectMarks(Detect(Frames(levels)), {});
}

TEST(DetectSilence, ShortDipCancelsOut) {
  // Smoothed level below 30 at frames 5 and 6 only.
  std::vector<int> levels(20, 100);
  levels[0] = 90;
  levels[3] = levels[4] = levels[5] = 0;
  levels[6] = 80;
  ExpectMarks(Detect(Frames(levels)), {});
}

TEST(DetectSilence, PauseAndResume) {
  // Quiet from frame 8 to 19. The smoothed level is below 30 first at
  // frame 10, so silence starts at 13 (slot 12, offset 1); it is back at 30
  // at frame 20, so voice resumes at 19 (slot 16, offset 3).
  std::vector<int> levels(32, 100);
  levels[0] = 90;
  for (int j = 8; j < 20; ++j) levels[j] = 0;
  ExpectMarks(Detect(Frames(levels)), {{12, 4, 0, 1}, {16, 4, 1, 3}});
}

TEST(DetectSilence, SilenceNearTheEndIsPushedTowardIt) {
  struct Case {
    int frames;
    Mark mark;
  };
  const std::vector<Case> cases = {
      {3, {0, 4, 0, 3}},  // takes effect at frame 3, which is never coded
      {5, {4, 4, 0, 1}},
      {6, {4, 4, 0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    ExpectMarks(Detect(std::vector<std::int16_t>(static_cast<std::size_t>(c.frames) * L, 0)), {c.mark});
  }
}

TEST(DetectSilence, PartialLastFrameAveragesOverTheSamplesTaken) {
  // 20 loud frames and then 2 samples of 100: the short frame's level is 100,
  // not 100 * 2 / 320.
  std::vector<int> levels(20, 100);
  levels[0] = 90;
  auto s = Frames(levels);
  s.push_back(100);
  s.push_back(-100);
  ExpectMarks(Detect(s), {});
}

TEST(DetectSilence, MarkListIsCappedAndEndsInVoice) {
  // Eight loud and twelve silent frames, over and over: two marks per cycle.
  std::vector<int> levels;
  for (int cycle = 0; cycle < 1100; ++cycle) {
    levels.insert(levels.end(), 8, 100);
    levels.insert(levels.end(), 12, 0);
  }
  levels[0] = 90;
  const auto marks = Detect(Frames(levels));
  ASSERT_GE(marks.size(), kMaxMarks - 1);
  ASSERT_LE(marks.size(), kMaxMarks);
  EXPECT_EQ(marks.back().data, 1);
  for (std::size_t i = 1; i < marks.size(); ++i) EXPECT_LT(marks[i - 1].position, marks[i].position);
}

}  // namespace
}  // namespace orla
