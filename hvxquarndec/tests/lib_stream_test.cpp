// Opening, probing, WAV conversion and lengths through the exports.
#include <gtest/gtest.h>

#include <random>

#include "hvxquarndec.h"
#include "test_util.h"

namespace {

using namespace qtest;

const std::string kMono48 = kShared + "m1_48000_mono_032k_tl_music.mrc";  // 125 frames

// The bytes are read before the temporary folder goes at the return. A failed conversion is only
// recorded by EXPECT, so the caller still gets a vector, possibly an empty one.
std::vector<std::uint8_t> Decode(const std::string& in, int32_t descramble = 1) {
  TempDir dir;
  const std::string wav = dir.File("o.wav");
  EXPECT_EQ(HvxQuarnDec(in.c_str(), wav.c_str(), descramble), 1) << in;
  return ReadBytes(wav);
}

// Ten set bytes padded with zeros to 18, the size that RecordLayoutFromC expects of ABHeader.
std::vector<std::uint8_t> ABHeaderBytes() {
  std::vector<std::uint8_t> h = {0x1F, 0x0E, 5, 0, 0xFF, 0x0F, 0, 0, 0, 0};
  h.resize(18, 0);
  return h;
}

TEST(QuarnOpen, Results) {
  TempDir dir;
  BitWriter marker;
  marker.EndMarker();
  WriteBytes(dir.File("marker.mrc"), marker.Masked());
  WriteBytes(dir.File("text.mrc"), {'h', 'e', 'l', 'l', 'o', '\n'});
  struct Case {
    std::string path;
    int32_t result;
  } cases[] = {
      {kMono48, 1},
      {kShared + "empty.mrc", 0},
      {dir.File("marker.mrc"), 0},  // only the end-of-stream marker
      {dir.File("text.mrc"), 0},
      {dir.File("missing.mrc"), -1},
      {dir.File(""), -1},  // a folder
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quarn_OpenAudioFile(c.path.c_str()), c.result) << c.path;
    // Closing gives 0 even when the open before it failed.
    EXPECT_EQ(Quarn_CloseAudioFile(), 0);
    // The probe has no -1: a missing file and a file without a stream both count as 0.
    EXPECT_EQ(IsQuarnBitstream(c.path.c_str()), c.result == 1 ? 1 : 0) << c.path;
  }
  EXPECT_EQ(Quarn_OpenAudioFile(nullptr), -1);
  EXPECT_EQ(HvxQuarnDec(dir.File("missing.mrc").c_str(), dir.File("o.wav").c_str(), 1), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.wav")));
}

TEST(QuarnOpen, FormatQueries) {
  ASSERT_EQ(Quarn_OpenAudioFile((kShared + "m2_22050_st_064k_ff_fullscale.mrc").c_str()), 1);
  int32_t rate = 0, pcmRate = 0, channels = 0, kbps = 0;
  uint16_t bits = 0;
  Quarn_GetWaveFormat(&rate, &pcmRate, &bits, &channels);
  EXPECT_EQ(rate, 22050);
  // Bits per second of the PCM output: 22050 x 16 bits x 2 channels = 705600.
  EXPECT_EQ(pcmRate, 705600);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(channels, 2);
  Quarn_CloseAudioFile();
  // A failed open keeps the format of the last good one.
  EXPECT_EQ(Quarn_OpenAudioFile((kShared + "empty.mrc").c_str()), 0);
  Quarn_GetMRCFormat(&rate, &kbps, &channels);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(kbps, 64);
  EXPECT_EQ(channels, 2);
  Quarn_CloseAudioFile();
}

TEST(QuarnTransfer, SwitchDoesNotChangeOutput) {
  EXPECT_EQ(Decode(kMono48, 0), Decode(kMono48, 1));
}

TEST(QuarnTransfer, ABHeaderIsSkipped) {
  TempDir dir;
  auto bytes = ABHeaderBytes();
  auto stream = SharedBytes(kMono48);
  bytes.insert(bytes.end(), stream.begin(), stream.end());
  WriteBytes(dir.File("ab.mrc"), bytes);
  ASSERT_EQ(Quarn_OpenAudioFile(dir.File("ab.mrc").c_str()), 1);
  EXPECT_EQ(Quarn_RestartDecode(), 1);
  // The checked outputs start at values that the checks reject (-1 and 99), so an output left
  // unwritten fails.
  int32_t start = -1, end = -1, frames = -1;
  uint16_t sb = 99, eb, magic, fixed, copy, zero;
  Quarn_TransferABTimeToABWordAddr(0, 1000, &start, &end, &sb, &eb, &magic, &fixed, &copy, &zero, &frames);
  // Addresses count 16-bit words: the 18 header bytes are 9 words, so time 0 lies at word 9.
  EXPECT_EQ(start, 9);
  EXPECT_EQ(sb, 0);
  Quarn_CloseAudioFile();
  EXPECT_EQ(Decode(dir.File("ab.mrc")), Decode(kMono48));
}

TEST(QuarnTransfer, Failures) {
  TempDir dir;
  // No stream open: nothing is created.
  Quarn_CloseAudioFile();
  // 0 is also what a completed conversion returns, so only the check for the file shows that
  // nothing was written.
  EXPECT_EQ(Quarn_TransferToWavFile(dir.File("none.wav").c_str(), 1), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.wav")));
  // The WAV file cannot be created.
  ASSERT_EQ(Quarn_OpenAudioFile(kMono48.c_str()), 1);
  EXPECT_NE(Quarn_TransferToWavFile(dir.File("no/such/folder.wav").c_str(), 1), 0);
  EXPECT_NE(Quarn_TransferToWavFile(dir.File("").c_str(), 1), 0);
  Quarn_CloseAudioFile();
  EXPECT_EQ(HvxQuarnDec(kMono48.c_str(), dir.File("no/such.wav").c_str(), 1), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
}

// Frames for hand-made streams: MPEG-1 48 kHz single channel at 32 kbit/s
// with one loud subband.
void PutLoudFrame(BitWriter& w, int mode = 3) {
  HeaderFields h;
  // Index 1 is 32 kbit/s and index 4 is 64 kbit/s, so both modes get 32 kbit/s per channel and
  // share the same allocation layout below.
  h.bitRateIndex = mode == 3 ? 1 : 4;
  h.mode = mode;
  PutHeader(w, h);
  const int channels = mode == 3 ? 1 : 2;
  // At this rate eight subbands are coded: 0 and 1 have 4-bit allocations, 2 to 7 have 3-bit ones.
  // Only subband 0 gets a nonzero allocation, so only it has scale factors and samples.
  for (int ch = 0; ch < channels; ++ch) w.Put(1, 4);
  for (int ch = 0; ch < channels; ++ch) w.Put(0, 4);
  for (int sb = 2; sb < 8; ++sb)
    for (int ch = 0; ch < channels; ++ch) w.Put(0, 3);
  // Selector 2 sends one scale factor for all three parts of the frame; its index 3 stands for
  // 1.0.
  for (int ch = 0; ch < channels; ++ch) w.Put(2, 2);
  for (int ch = 0; ch < channels; ++ch) w.Put(3, 6);
  // Allocation 1 packs three 3-level samples into a 5-bit code. 26 = 2 + 3 x 2 + 9 x 2 sets all
  // three to the top level and 0 sets them to the bottom, so the signal swings fully between
  // groups.
  for (int g = 0; g < 12; ++g)
    for (int ch = 0; ch < channels; ++ch) w.Put(g % 2 ? 26 : 0, 5);
  // One channel takes 32 + 26 + 2 + 6 + 60 = 126 bits, padded to 128. The next frame follows at
  // once, without filling up to the 96 bytes that 32 kbit/s would give.
  w.AlignByte();
}

struct EndCase {
  const char* name;
  HeaderFields bad;
  // Text expected from a single pass over the bad frame; the test expects it twice.
  std::string stderrText;
};

TEST(QuarnTransfer, UndecodableFrameEndsTheStream) {
  HeaderFields mono12;
  mono12.bitRateIndex = 12;  // single channel above 192 kbit/s: no table
  HeaderFields badLayer;
  // The layer is 4 minus this field, which gives the 4 in the expected message; the 1 after it is
  // modeExtension.
  badLayer.layerField = 0;
  badLayer.mode = 1;
  badLayer.modeExtension = 1;
  badLayer.bitRateIndex = 10;
  const EndCase cases[] = {
      {"mono index 12", mono12, ""},
      {"joint stereo, layer field 0", badLayer, "js_bound bad layer/modext (4/1)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    BitWriter w;
    PutLoudFrame(w);
    PutHeader(w, c.bad);
    w.Put(0, 32);
    w.Put(0, 32);
    // A good frame after the bad one: the one-frame length and size below show that decoding stops
    // and does not pick up again here.
    PutLoudFrame(w);
    w.EndMarker();
    WriteBytes(dir.File("s.mrc"), w.Masked());
    ASSERT_EQ(Quarn_OpenAudioFile(dir.File("s.mrc").c_str()), 1);
    // Starts after the open, so that only the conversion and the length query are counted.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Quarn_TransferToWavFile(dir.File("o.wav").c_str(), 1), 0);
    const int32_t ms = Quarn_GetMRCLength();
    std::string err = testing::internal::GetCapturedStderr();
    // One message per pass over the bad frame (the conversion and the length).
    EXPECT_EQ(err, c.stderrText + c.stderrText);
    EXPECT_EQ(ms, 24);  // one frame at 48 kHz
    Quarn_CloseAudioFile();
    auto wav = ReadBytes(dir.File("o.wav"));
    EXPECT_EQ(wav.size(), 44u + 2 * 1152);
  }
}

TEST(QuarnTransfer, WavHoldsWholeFramesOfEachChannel) {
  // n frames with k channels: 1152 x n x k samples, RIFF size 2 x that + 36.
  for (int mode : {3, 0}) {
    TempDir dir;
    BitWriter w;
    for (int i = 0; i < 3; ++i) PutLoudFrame(w, mode);
    WriteBytes(dir.File("s.mrc"), w.Masked());  // no marker: ends at the file end
    const std::string mrc = dir.File("s.mrc");
    auto wav = Decode(mrc);
    // One channel gives 3456 samples and a 6956-byte file, two give 6912 samples and 13868 bytes.
    const std::uint32_t samples = 1152 * 3 * (mode == 3 ? 1 : 2);
    ASSERT_EQ(wav.size(), 44 + 2 * samples);
    // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44.
    EXPECT_EQ(LE32(wav, 4), 2 * samples + 36);
    EXPECT_EQ(LE32(wav, 40), 2 * samples);
  }
}

TEST(QuarnDamaged, AnyBytesDecodeOrEnd) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  const auto base = SharedBytes(kMono48);
  const auto stereo = SharedBytes(kShared + "m1_44100_js_192k_crc_tl_music.mrc");
  TempDir dir;
  const std::string in = dir.File("d.mrc"), wav = dir.File("d.wav"), ab = dir.File("d.ab");
  std::vector<std::vector<std::uint8_t>> inputs;
  // The sizes include those just below, at and above the 18-byte AB header.
  for (std::size_t n : {1, 2, 3, 4, 17, 18, 19, 64, 4096}) {
    std::vector<std::uint8_t> b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    inputs.push_back(b);
    // The same noise again behind the first two bytes of an AB header, to reach the code that
    // handles one.
    if (n >= 2) {
      b[0] = 0x1F;
      b[1] = 0x0E;
      inputs.push_back(b);
    }
  }
  for (int i = 0; i < 12; ++i) {
    const auto& src = i % 2 ? stereo : base;
    std::vector<std::uint8_t> b(src.begin(), src.begin() + static_cast<long>(rng() % src.size()));
    inputs.push_back(b);
    for (int flips = 0; flips < 40; ++flips) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    // Each cut stream goes in twice, first as cut and then with up to 40 bits flipped.
    inputs.push_back(b);
  }
  for (const auto& bytes : inputs) {
    WriteBytes(in, bytes);
    int32_t r = HvxQuarnDec(in.c_str(), wav.c_str(), 1);
    // Both 0 and 1 will do for damaged input; -1 would mean that a file could not be opened or
    // written.
    EXPECT_GE(r, 0);
    if (Quarn_OpenAudioFile(in.c_str()) == 1) {
      Quarn_GetMRCLength();
      EXPECT_EQ(Quarn_GenABFile(100, 900, ab.c_str()), 1);
      Quarn_CloseAudioFile();
      // Room for one frame of two channels: 2 x 1152 samples.
      int16_t buf[2304];
      // Turns a decode loop that never ends into a failure.
      int guard = 0;
      while (Quarn_DecodeABFile(ab.c_str(), buf) > 0) ASSERT_LT(++guard, 100000);
      Quarn_CloseAudioFile();
      Quarn_GetABFileLength(ab.c_str());
    }
    Quarn_CloseAudioFile();
  }
}

TEST(QuarnDamaged, CutMonoStreamLengthMatchesWav) {
  const auto base = SharedBytes(kMono48);
  TempDir dir;
  for (std::size_t cut : {std::size_t{100}, base.size() / 3, base.size() / 2 + 1, base.size() - 5}) {
    std::vector<std::uint8_t> b(base.begin(), base.begin() + static_cast<long>(cut));
    WriteBytes(dir.File("c.mrc"), b);
    auto wav = Decode(dir.File("c.mrc"));
    ASSERT_EQ(Quarn_OpenAudioFile(dir.File("c.mrc").c_str()), 1);
    const double frames = (wav.size() - 44) / 2.0 / 1152;
    // The expected length comes from the samples really written, cut to whole milliseconds: 125
    // frames would be 288044 bytes and 3000 ms.
    EXPECT_EQ(Quarn_GetMRCLength(), static_cast<int32_t>(frames * 1152 / 48000 * 1000)) << cut;
    Quarn_CloseAudioFile();
  }
}

}  // namespace

// These values come from the C side, so the test catches a record layout that differs between C
// and C++.
extern "C" std::size_t QuarnTestHeaderSizeFromC(void);
extern "C" std::size_t QuarnTestFrameCountOffsetFromC(void);

TEST(QuarnHeader, RecordLayoutFromC) {
  EXPECT_EQ(QuarnTestHeaderSizeFromC(), 18u);
  EXPECT_EQ(QuarnTestFrameCountOffsetFromC(), 10u);
  EXPECT_EQ(sizeof(ABHeader), 18u);
}
