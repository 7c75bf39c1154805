// Conversions that cannot be done end with a negative result, the trace
// line of the failed step, and no destination file.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "platform/files.h"
#include "wavshift/wavshift.h"
#include "wavshift_fixture.h"

namespace wavshift_test {
namespace {

// Results are compared as signed 32-bit numbers, hence the casts. The 0x8007 codes carry a system
// error in their low half, such as 2 for a file that is not found.
constexpr std::int32_t kCannotConnect = static_cast<std::int32_t>(0x80040217);
constexpr std::int32_t kNoInterface = static_cast<std::int32_t>(0x80004002);
constexpr std::int32_t kPointer = static_cast<std::int32_t>(0x80004003);
constexpr std::int32_t kFileNotFound = static_cast<std::int32_t>(0x80070002);
constexpr std::int32_t kDiskFull = static_cast<std::int32_t>(0x80070070);

using FailureTest = WavshiftTest;

// Comparing this count before and after a call shows whether a temporary file was left in the
// folder. Subfolders are not counted.
std::size_t FilesIn(const std::string& dir) {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

TEST_F(FailureTest, NonWaveSourceEndsAtTheFirstConnection) {
  WriteBytes(Path("notes.txt"), std::vector<std::uint8_t>(5000, 'x'));
  RegisterFilter();
  std::string log;
  EXPECT_EQ(Convert(Path("notes.txt"), Path("out.wav"), &log), kCannotConnect);
  // The whole log is compared: one line from the step that failed, then one from RunGraph for
  // RenderConvertStream as a whole.
  EXPECT_EQ(log,
            "FAILED(0x80040217) hr = g_pGB->Connect(pPinOut, pPinIn)\n"
            "FAILED(0x80040217) hr = RenderConvertStream(szSourceFile, szDestinationFile)\n");
  EXPECT_FALSE(plat::FileExists(Path("out.wav")));
}

TEST_F(FailureTest, MissingWavDestShowsTheMessageBox) {
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=0.1 -c:a pcm_s16le '" + Path("in.wav") + "'"));
  std::string log;
  EXPECT_EQ(Convert(Path("in.wav"), Path("out.wav"), &log), kNoInterface);
  EXPECT_NE(log.find("[Error Loading WavDest Filter!] Didn't Found a WavDest Filter.\n"), std::string::npos) << log;
  // RenderConvertStream shows a message box for this step and does not trace it, so no such line
  // may appear.
  EXPECT_EQ(log.find("CoCreateInstance"), std::string::npos) << log;
  EXPECT_FALSE(plat::FileExists(Path("out.wav")));
}

// An entry whose module is absent must end like no entry at all: the same result and the same
// message.
TEST_F(FailureTest, RegisteredModuleThatIsGoneIsAMissingFilter) {
  WriteBytes(Path("classes"), {});
  std::string text = "{3C78B8E2-6C4D-11D1-ADE2-0000F8754B99} " + Path("gone.ax") + "\n";
  WriteBytes(Path("classes"), std::vector<std::uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=0.1 -c:a pcm_s16le '" + Path("in.wav") + "'"));
  std::string log;
  EXPECT_EQ(Convert(Path("in.wav"), Path("out.wav"), &log), kNoInterface);
  EXPECT_NE(log.find("Didn't Found a WavDest Filter."), std::string::npos) << log;
}

TEST_F(FailureTest, MissingSourceAndBadPaths) {
  RegisterFilter();
  std::string log;
  EXPECT_EQ(Convert(Path("absent.wav"), Path("out.wav"), &log), kFileNotFound);
  EXPECT_NE(log.find("FAILED(0x80070002) hr = g_pGB->AddSourceFilter(szSourceFile, L\"Sound File Source\", "
                     "&g_pSourceFile)\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(plat::FileExists(Path("out.wav")));

  ::testing::internal::CaptureStderr();
  // A null source is refused at the first step, so in.wav need not exist yet. A null destination
  // is noticed later, at SetFileName, and so needs a readable source and the registered filter.
  EXPECT_EQ(WavshiftA(nullptr, Path("out.wav").c_str()), kPointer);
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=0.1 -c:a pcm_s16le '" + Path("in.wav") + "'"));
  EXPECT_EQ(WavshiftA(Path("in.wav").c_str(), nullptr), kPointer);
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("FAILED(0x80004003) hr = pFileSink->SetFileName(szDestinationFile, NULL)\n"), std::string::npos)
      << log;
}

// The name is accepted while the graph is built, and the missing folder shows when the graph
// starts, so the trace names Run.
TEST_F(FailureTest, UnwritableDestinationFailsAtRun) {
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=0.1 -c:a pcm_s16le '" + Path("in.wav") + "'"));
  RegisterFilter();
  std::string log;
  EXPECT_LT(Convert(Path("in.wav"), Path("no/such/folder/out.wav"), &log), 0);
  EXPECT_NE(log.find("hr = g_pMC->Run()\n"), std::string::npos) << log;
}

TEST_F(FailureTest, ExistingDestinationIsReplaced) {
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=0.5:sample_rate=8000 -c:a pcm_s16le '" + Path("in.wav") + "'"));
  RegisterFilter();
  // Far longer than the new file of 8044 bytes, so old bytes left past its end would make the
  // sizes disagree.
  WriteBytes(Path("out.wav"), std::vector<std::uint8_t>(200000, 0xAB));
  ASSERT_GE(Convert(Path("in.wav"), Path("out.wav"), nullptr), 0);
  auto wav = ReadCanonicalWav(Path("out.wav"));
  ASSERT_TRUE(wav);  // sizes match the file: nothing of the old one is left
  // Half a second at 8000 Hz is 4000 samples of 2 bytes.
  EXPECT_EQ(wav->data.size(), 8000u);
}

// A write that fails in the middle of the stream (the file size limit
// here) ends the graph with an error event: the call fails with it and
// neither the destination nor a part of it is left, nor is an older file
// of that name lost.
TEST_F(FailureTest, ErrorDuringTheStreamIsTheResult) {
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=5 -c:a pcm_s16le '" + Path("in.wav") + "'"));
  RegisterFilter();
  WriteBytes(Path("out.wav"), {1, 2, 3});
  const std::size_t before = FilesIn(dir_);

  // Going over the limit raises this signal, which would end the process by default. Ignored, the
  // write fails with an error instead.
  auto old = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Well below the output of 5 seconds, so the limit is hit in the middle of the stream. It is set
  // after the source has been written, and lowering the soft limit alone allows it to be raised
  // again.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string log;
  const std::int32_t hr = Convert(Path("in.wav"), Path("out.wav"), &log);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old);

  EXPECT_EQ(hr, kDiskFull) << log;
  // The older file is still there byte for byte, as Convert commits nothing after a failed run.
  EXPECT_EQ(ReadBytes(Path("out.wav")), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(FilesIn(dir_), before);
}

// The written file cannot take the place of a folder of that name: the
// stream's end fails and the written file goes.
TEST_F(FailureTest, DestinationThatCannotBeReplacedLeavesNoPart) {
  ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=0.2 -c:a pcm_s16le '" + Path("in.wav") + "'"));
  RegisterFilter();
  std::filesystem::create_directory(Path("out.wav"));
  WriteBytes(Path("out.wav/kept"), {7});
  const std::size_t before = FilesIn(dir_);
  std::string log;
  EXPECT_EQ(Convert(Path("in.wav"), Path("out.wav"), &log), static_cast<std::int32_t>(0x80070005)) << log;
  EXPECT_EQ(ReadBytes(Path("out.wav/kept")), (std::vector<std::uint8_t>{7}));
  EXPECT_EQ(FilesIn(dir_), before);
}

}  // namespace
}  // namespace wavshift_test
