/*
 * Tests the path from input file to coded file and back, one layer at a time: reading plain and
 * scrambled WAV, parsing the header, then whole encoder and decoder calls. The calls run over fake
 * frame codecs that copy or fold samples, so expected output can be worked out by hand. Inputs are
 * built in memory and written to a temporary folder that each test owns. Tests based on the Calls
 * fixture share one call state and one log across their calls, and the fixture checks after each
 * call that nothing is left in the state.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "drivers.h"
#include "fake_frame_codec.h"
#include "mark.h"
#include "orla_header.h"
#include "scramble_key.h"
#include "silence_detector.h"
#include "test_support.h"
#include "wave_clip.h"

namespace orla {
namespace {

using namespace orla::test;

// A square wave of period 16 with a small ramp of period 7 on top, so that neighbouring samples
// differ and a shift by one shows. At the default amplitude the level stays far above the silence
// threshold.
std::vector<std::int16_t> Tone(std::size_t n, int amplitude = 1000) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>((i % 16 < 8 ? amplitude : -amplitude) + static_cast<int>(i % 7));
  return s;
}

// The prefix stays outside the key: position 0 is the first byte of the WAV header. Unscramble
// serves to scramble too, since applying the XOR twice restores the bytes.
std::vector<std::uint8_t> Scramble(const std::vector<std::uint8_t>& wav) {
  std::vector<std::uint8_t> out(kScramblePrefix, 0x5A);
  std::vector<std::uint8_t> body = wav;
  Unscramble(body.data(), body.size(), 0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// --- WAV reading ------------------------------------------------------------

TEST(WaveClip, ReadsCanonicalAndChunkedFiles) {
  const auto samples = Tone(100);
  WaveClip clip;
  ASSERT_EQ(clip.LoadWavBytes(WavBytes(samples)), kWaveOk);
  EXPECT_EQ(clip.SampleRate(), 16000);
  EXPECT_EQ(clip.SampleCount(), 100);
  EXPECT_EQ(clip.Samples(), samples);

  // A LIST chunk between "fmt " and "data" is stepped over.
  auto wav = WavBytes(samples);
  const std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
  // Offset 36 is where "data" starts: 12 bytes of RIFF header plus 24 of the "fmt " chunk. The
  // RIFF size is left as it was, so the reader must not depend on it.
  wav.insert(wav.begin() + 36, list.begin(), list.end());
  ASSERT_EQ(clip.LoadWavBytes(wav), kWaveOk);
  EXPECT_EQ(clip.Samples(), samples);
}

TEST(WaveClip, DataSizeIsLimitedToTheBytesPresent) {
  auto wav = WavBytes(Tone(100));
  // These are the low two bytes of the data size, which now claims 65535 bytes where 200 follow.
  // With the odd byte added, 201 are present and make 100 whole samples.
  wav[40] = 0xFF;  // claims far more
  wav[41] = 0xFF;
  wav.push_back(0x11);  // and an odd byte at the end
  WaveClip clip;
  ASSERT_EQ(clip.LoadWavBytes(wav), kWaveOk);
  EXPECT_EQ(clip.DataSize(), 201u);
  EXPECT_EQ(clip.SampleCount(), 100);
  EXPECT_EQ(clip.Samples().size(), 100u);
}

TEST(WaveClip, FormatCodes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int result;
  };
  const auto ok = WavBytes(Tone(10));
  auto noRiff = ok;
  noRiff[0] = 'X';
  // 30 bytes end inside the "fmt " chunk, after the rate field but before the channel layout and
  // width are complete.
  auto cutInFmt = std::vector<std::uint8_t>(ok.begin(), ok.begin() + 30);
  // The header states 32 bits but keeps format tag 1, so despite the name it is the width that
  // gets this file refused.
  auto float32 = WavBytes(Tone(10), 16000, 1, 32);
  // The rate is judged before the channel count, as the file with both faults shows. Input that
  // isn't a readable WAV gets the bad-rate code as well.
  const std::vector<Case> cases = {
      {"16000", ok, kWaveOk},
      {"8000", WavBytes(Tone(10), 8000), kWaveOk},
      {"10000", WavBytes(Tone(10), 10000), kWaveOk},
      {"14000", WavBytes(Tone(10), 14000), kWaveOk},
      {"44100", WavBytes(Tone(10), 44100), kWaveBadRate},
      {"32000", WavBytes(Tone(10), 32000), kWaveBadRate},
      {"stereo", WavBytes(Tone(10), 16000, 2), kWaveNotMono16},
      {"8 bit", WavBytes(Tone(10), 16000, 1, 8), kWaveNotMono16},
      {"32 bit", float32, kWaveNotMono16},
      {"bad rate and stereo", WavBytes(Tone(10), 22050, 2), kWaveBadRate},
      {"no RIFF", noRiff, kWaveBadRate},
      {"cut in fmt", cutInFmt, kWaveBadRate},
      {"empty", {}, kWaveBadRate},
  };
  for (const auto& c : cases) {
    WaveClip clip;
    EXPECT_EQ(clip.LoadWavBytes(c.bytes), c.result) << c.name;
    if (c.result != kWaveOk) {
      EXPECT_TRUE(clip.Samples().empty()) << c.name;
    }
  }
}

TEST(WaveClip, HeaderWithoutDataGivesNoSamples) {
  auto wav = WavBytes({});
  WaveClip clip;
  ASSERT_EQ(clip.LoadWavBytes(wav), kWaveOk);
  EXPECT_EQ(clip.SampleCount(), 0);
}

TEST(WaveClip, ScrambledFileUnscramblesToTheSameSamples) {
  TempDir dir;
  const auto samples = Tone(333);
  const auto wav = WavBytes(samples);
  WriteFile(dir / "a.hxw", Scramble(wav));
  WaveClip clip;
  ASSERT_EQ(clip.LoadScrambledWav(dir / "a.hxw"), kWaveOk);
  EXPECT_EQ(clip.Samples(), samples);

  // Cut short: read as far as it goes.
  auto cut = Scramble(wav);
  // 666 data bytes less 101 leave 565, that is 282 whole samples, or 51 fewer than the original
  // 333.
  cut.resize(cut.size() - 101);
  WriteFile(dir / "b.hxw", cut);
  ASSERT_EQ(clip.LoadScrambledWav(dir / "b.hxw"), kWaveOk);
  EXPECT_EQ(clip.Samples(), std::vector<std::int16_t>(samples.begin(), samples.end() - 51));

  // 80 bytes are the 64 of the prefix and 16 of the header.
  WriteFile(dir / "c.hxw", std::vector<std::uint8_t>(80, 0));  // header cut short
  EXPECT_EQ(clip.LoadScrambledWav(dir / "c.hxw"), kWaveBadRate);
  // Cut inside the data-size field: rate, channels and width are there,
  // but a header that is not whole is still refused.
  auto partial = Scramble(wav);
  // Keeps the header up to and including the "data" tag but none of the four size bytes.
  partial.resize(64 + 40);
  WriteFile(dir / "d.hxw", partial);
  EXPECT_EQ(clip.LoadScrambledWav(dir / "d.hxw"), kWaveBadRate);
  // The clip held samples from the earlier successful load, so this also shows that a refused load
  // clears them.
  EXPECT_TRUE(clip.Samples().empty());
  // Each reader has its own code for a file that can't be opened, distinct from the code for bad
  // content.
  EXPECT_EQ(clip.LoadScrambledWav(dir / "missing.hxw"), kWaveScrambledCannotOpen);
  EXPECT_EQ(clip.LoadWav(dir / "missing.wav"), kWaveCannotOpen);
}

// Every sample of a frame reaches its words, so one sample out of place
// changes the output.
class FoldingFrameCodec final : public FrameCodec {
 public:
  void ResetEncoder(int frameLength) override { frameLength_ = frameLength; }
  void EncodeFrame(const std::int16_t* samples, int bitsPerFrame, int, std::uint16_t* words) override {
    const int n = bitsPerFrame / 16;
    std::fill(words, words + n, std::uint16_t{0});
    // Samples i, i + n, i + 2n and so on fold into one word. The factor 31 is odd, so modulo 65536
    // a change in a single sample always changes its word, and because of the factor the order of
    // the samples counts too.
    for (int i = 0; i < frameLength_; ++i)
      words[i % n] = static_cast<std::uint16_t>(words[i % n] * 31u + static_cast<std::uint16_t>(samples[i]));
  }
  void ResetDecoder(int) override {}
  // Left empty because this codec is used for encoding alone.
  void DecodeFrame(g7221::BitSource&, int, int, std::int16_t*) override {}

 private:
  int frameLength_ = 320;
};

// Encodes an already opened clip without going through a path, so the same steps can run on held
// and on streamed samples. The call state is new each time, so no run can influence the next.
std::vector<std::uint8_t> EncodeWith(WaveClip& clip, std::int32_t codecCode, std::uint32_t options) {
  CallState state;
  const SegmentParams params = MakeSegmentParams(codecCode, options);
  ByteOutput out;
  EncodeClip(state, [] { return std::make_unique<FoldingFrameCodec>(); }, clip, params, out);
  return out.Bytes();
}

// Bursts of a gliding square wave between pauses of faint noise.
std::vector<std::int16_t> SpeechLike(std::size_t n) {
  // The seed is fixed and the engine's sequence is set by the standard. Taking remainders instead
  // of using a library distribution keeps the samples the same on every platform.
  std::mt19937 rng(17);
  std::vector<std::int16_t> s;
  while (s.size() < n) {
    const std::size_t burst = 1500 + rng() % 9000, pause = 800 + rng() % 5000;
    const int amplitude = 500 + static_cast<int>(rng() % 8000);
    // The period grows by one sample every 700 samples, which makes the tone glide down.
    for (std::size_t i = 0; i < burst; ++i)
      s.push_back(static_cast<std::int16_t>((i % (20 + i / 700) < 9 ? amplitude : -amplitude) + static_cast<int>(rng() % 64)));
    // Values from -10 to 10 stay below the silence threshold of 30, so the pauses can be detected.
    for (std::size_t i = 0; i < pause; ++i) s.push_back(static_cast<std::int16_t>(static_cast<int>(rng() % 21) - 10));
  }
  // The loop adds whole bursts and pauses and overshoots, so the end is cut to the exact length.
  s.resize(n);
  return s;
}

TEST(WaveClip, StreamedInputEncodesLikeTheSamplesHeldInMemory) {
  TempDir dir;
  // Six seconds, so the pieces the file is read in end inside frames; a
  // LIST chunk of odd size puts the samples at an odd file offset.
  const auto samples = SpeechLike(97613);
  // Makes sure the input really has pauses; without marks the comparison would say little about
  // passing over the samples twice. 97613 samples make 306 frames, the last with 13 samples.
  ASSERT_GE(DetectSilence(samples.data(), 97613, (97613 + 319) / 320, 320).size(), 6u);
  auto wav = WavBytes(samples);
  // The chunk is 13 bytes long with no padding byte, so the samples start at byte 57.
  const std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', 0};
  wav.insert(wav.begin() + 36, list.begin(), list.end());
  WriteFile(dir / "a.wav", wav);
  // This file has no LIST chunk, so its samples begin at 108, after the prefix and a plain header.
  WriteFile(dir / "a.hxw", Scramble(WavBytes(samples)));

  for (const std::int32_t codecCode : {34, 36}) {
    for (const std::uint32_t options : {0u, 1u}) {
      WaveClip held;
      ASSERT_EQ(held.LoadWavBytes(wav), kWaveOk);
      const auto reference = EncodeWith(held, codecCode, options);
      WaveClip streamed;
      ASSERT_EQ(streamed.OpenWav(dir / "a.wav"), kWaveOk);
      // No samples held after opening proves that the encoder below draws them from the file.
      EXPECT_TRUE(streamed.Samples().empty());
      EXPECT_EQ(EncodeWith(streamed, codecCode, options), reference) << codecCode << " " << options;
      WaveClip scrambled;
      ASSERT_EQ(scrambled.OpenScrambledWav(dir / "a.hxw"), kWaveOk);
      EXPECT_EQ(EncodeWith(scrambled, codecCode, options), reference) << codecCode << " " << options;
      // A failed read looks like an early end of input, so the flag is checked separately from the
      // bytes.
      EXPECT_FALSE(streamed.Failed() || scrambled.Failed());
    }
  }
}

// --- Header -----------------------------------------------------------------

std::vector<std::uint8_t> Words(std::initializer_list<std::uint16_t> words) {
  // Gives bytes, low byte first, as they would stand in a file.
  std::vector<std::uint8_t> b(2 * words.size());
  for (std::size_t i = 0; auto w : words) plat::StoreLe16(&b[2 * i++], w);
  return b;
}

TEST(OrlaHeader, Parse) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    HeaderStatus status;
    std::int32_t rate;
    int family;
    std::int64_t headerBytes;
  };
  // A repeated rate tag replaces the earlier rate, and its three words count toward the header:
  // seven words, 14 bytes. The tag with the extra word is one word longer than the plain one,
  // hence 10 bytes instead of 8.
  const std::vector<Case> cases = {
      {"plain", Words({0x0EBF, 16000, 0, 0x0BEF}), HeaderStatus::kOk, 16000, 51, 8},
      {"flags ignored", Words({0x0EBF, 10000, 0, 0x6BFF}), HeaderStatus::kOk, 10000, 49, 8},
      {"32000", Words({0x0EBF, 0, 1, 0x0BDF}), HeaderStatus::kOk, 32000, 53, 8},
      {"repeated tag", Words({0x0EBF, 8000, 0, 0x0EBF, 12000, 0, 0x4BFF}), HeaderStatus::kOk, 12000, 49, 14},
      {"skip word", Words({0x8EBF, 0x1234, 14000, 0, 0x0BEF}), HeaderStatus::kOk, 14000, 51, 10},
      {"no tag", Words({0x0BFF}), HeaderStatus::kNoRateTag, 0, 49, 2},
      {"unknown", Words({0x0EBF, 16000, 0, 0x0123}), HeaderStatus::kUnknownWord, 16000, 0, 0},
      {"wav", WavBytes(Tone(10)), HeaderStatus::kUnknownWord, 0, 0, 0},
      {"cut", Words({0x0EBF, 16000}), HeaderStatus::kTruncated, 0, 0, 0},
      {"empty", {}, HeaderStatus::kTruncated, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const HeaderInfo h = ParseHeader(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_EQ(h.status, c.status) << c.name;
    // Rate, family and length are compared for good headers alone; in the other rows those columns
    // are not checked.
    if (c.status == HeaderStatus::kOk) {
      EXPECT_EQ(h.SampleRate(), c.rate) << c.name;
      EXPECT_EQ(h.familyCode, c.family) << c.name;
      EXPECT_EQ(h.headerBytes, c.headerBytes) << c.name;
    }
  }
}

// The high word counts units of 32000 and the low word holds the rest, so 32000 itself becomes 0
// and 1.
TEST(OrlaHeader, RateWords) {
  EXPECT_EQ(RateWordLow(16000), 16000);
  EXPECT_EQ(RateWordHigh(16000), 0);
  EXPECT_EQ(RateWordLow(32000), 0);
  EXPECT_EQ(RateWordHigh(32000), 1);
  EXPECT_EQ(RateFromWords(RateWordLow(48000), RateWordHigh(48000)), 48000);
}

// --- The exports' steps, over the stand-in frame codec ------------------------

class Calls : public ::testing::Test {
 protected:
  std::int32_t Encode(const std::string& src, const std::string& dst, int codecCode, std::uint32_t options,
                      std::int32_t* size = nullptr) {
    // Takes the size when the caller doesn't ask for one.
    std::int32_t s = -1;
    const std::int32_t r = EncoderCall(state, FakeFactory(&log), src.c_str(), dst.c_str(), size ? size : &s,
                                       codecCode, options);
    // The state must be empty after refused calls as well as good ones, or the next call would
    // start with leftovers.
    EXPECT_TRUE(state.sourcePaths.empty());
    EXPECT_TRUE(state.segmentParams.empty());
    EXPECT_TRUE(state.outputSizes.empty());
    return r;
  }
  std::int32_t Decode(const std::string& src, const std::string& dst, std::int32_t* size = nullptr) {
    std::int32_t s = -1;
    const std::int32_t r = DecoderCall(state, FakeFactory(&log), src.c_str(), dst.c_str(), size ? size : &s);
    EXPECT_TRUE(state.sourcePaths.empty());
    return r;
  }
  // Returns the path so that the file can be made inside the argument list of Encode.
  std::string Wav(const std::string& name, const std::vector<std::int16_t>& samples, std::uint32_t rate = 16000) {
    WriteFile(dir / name, WavBytes(samples, rate));
    return dir / name;
  }

  // Declared first so that the folder outlives the other members.
  TempDir dir;
  CallState state;
  FakeLog log;
};

TEST_F(Calls, HeaderWordsAndCodecWord) {
  struct Case {
    std::uint32_t rate;
    int codecCode;
    std::uint32_t options;
    std::uint16_t low, high, codecWord;
  };
  // Codec codes 32 and 33 share one word, as do 34 and 35; the rate flag in the segment separates
  // them. 0x4000 is set when the low byte of the options is zero, so 0x100 sets it and 0x1FE does
  // not. 10000 Hz adds 0x2000, which together with 0x4000 turns 0x0BFF into 0x6BFF.
  const std::vector<Case> cases = {
      {16000, 34, 1, 16000, 0, 0x0BEF},  {16000, 32, 1, 16000, 0, 0x0BFF}, {16000, 33, 1, 16000, 0, 0x0BFF},
      {16000, 35, 1, 16000, 0, 0x0BEF},  {16000, 36, 1, 16000, 0, 0x0BDF}, {10000, 32, 1, 10000, 0, 0x2BFF},
      {10000, 32, 0, 10000, 0, 0x6BFF},  {8000, 34, 0, 8000, 0, 0x4BEF},   {16000, 34, 0x100, 16000, 0, 0x4BEF},
      {16000, 34, 0x1FE, 16000, 0, 0x0BEF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codecCode);
    const std::string src = Wav("in.wav", Tone(700), c.rate);
    std::int32_t size = 0;
    ASSERT_EQ(Encode(src, dir / "out.orla", c.codecCode, c.options, &size), 1);
    const auto orla = ReadFile(dir / "out.orla");
    // Eight header bytes and at least one word of the segment, so the accesses below stay in
    // range.
    ASSERT_GE(orla.size(), 10u);
    EXPECT_EQ(size, static_cast<std::int32_t>(orla.size()));
    EXPECT_EQ(Word(orla, 0), 0x0EBF);
    EXPECT_EQ(Word(orla, 2), c.low);
    EXPECT_EQ(Word(orla, 4), c.high);
    EXPECT_EQ(Word(orla, 6), c.codecWord);
    // The first segment bit is the rate flag.
    EXPECT_EQ(orla[8] & 1, (c.codecCode == 33 || c.codecCode == 35) ? 1 : 0);
  }
}

TEST_F(Calls, RefusedCallsLeaveNoFileAndNoState) {
  const std::string src = Wav("in.wav", Tone(700));
  // 31 and 37 lie just outside the accepted range of 32 to 36.
  for (int code : {31, 37, 0, -1}) {
    EXPECT_EQ(Encode(src, dir / "out.orla", code, 1), 0) << code;
    EXPECT_FALSE(Exists(dir / "out.orla"));
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // The last two files hold a valid WAV and are refused for their names alone.
  const std::vector<Case> refused = {
      {"stereo.wav", WavBytes(Tone(10), 16000, 2)},
      {"rate.wav", WavBytes(Tone(10), 44100)},
      {"text.wav", {'h', 'e', 'l', 'l', 'o'}},
      {"good.txt", WavBytes(Tone(10))},
      {"good.wv", WavBytes(Tone(10))},
  };
  for (const auto& c : refused) {
    WriteFile(dir / c.name, c.bytes);
    EXPECT_EQ(Encode(dir / c.name, dir / "out.orla", 34, 1), 0) << c.name;
    EXPECT_FALSE(Exists(dir / "out.orla")) << c.name;
  }
  EXPECT_EQ(Encode(dir / "missing.wav", dir / "out.orla", 34, 1), 0);
  EXPECT_EQ(Encode(dir / "missing.hxw", dir / "out.orla", 34, 1), 0);
  EXPECT_FALSE(Exists(dir / "out.orla"));
  // An existing destination is not touched by a refused call.
  WriteFile(dir / "keep.orla", {1, 2, 3});
  // stereo.wav is still in the folder from the loop above.
  EXPECT_EQ(Encode(dir / "stereo.wav", dir / "keep.orla", 34, 1), 0);
  EXPECT_EQ(ReadFile(dir / "keep.orla"), (std::vector<std::uint8_t>{1, 2, 3}));
  // The destination cannot be created.
  EXPECT_EQ(Encode(src, dir / "no/such/folder/out.orla", 34, 1), 0);
  // Here the destination is an existing folder, which can't be opened as a file.
  EXPECT_EQ(Encode(src, dir.path(), 34, 1), 0);
  // A refused call changes nothing for the next one.
  EXPECT_EQ(Encode(src, dir / "out.orla", 34, 1), 1);
  // Calls the function directly because the helper takes strings, which can't carry a null
  // pointer.
  EXPECT_EQ(EncoderCall(state, FakeFactory(), nullptr, "x", nullptr, 34, 1), 0);
}

TEST_F(Calls, ExtensionPicksTheReaderIgnoringCase) {
  const auto wav = WavBytes(Tone(1000));
  WriteFile(dir / "plain.wav", wav);
  ASSERT_EQ(Encode(dir / "plain.wav", dir / "ref.orla", 35, 1), 1);
  const auto ref = ReadFile(dir / "ref.orla");
  // The last name has no dot: the final three letters are enough to choose the reader.
  for (const char* name : {"a.Wav", "b.WAV", "noDotwav"}) {
    WriteFile(dir / name, wav);
    ASSERT_EQ(Encode(dir / name, dir / "o.orla", 35, 1), 1) << name;
    EXPECT_EQ(ReadFile(dir / "o.orla"), ref) << name;
  }
  for (const char* name : {"c.hxw", "d.HxW"}) {
    WriteFile(dir / name, Scramble(wav));
    ASSERT_EQ(Encode(dir / name, dir / "o.orla", 35, 1), 1) << name;
    // The output depends on the samples and not on the container they came in.
    EXPECT_EQ(ReadFile(dir / "o.orla"), ref) << name;
  }
  // A scrambled file read as WAV is garbage and refused.
  WriteFile(dir / "e.wav", Scramble(wav));
  // The file starts with the prefix bytes, so no RIFF tag is found.
  EXPECT_EQ(Encode(dir / "e.wav", dir / "o2.orla", 35, 1), 0);
}

TEST_F(Calls, RoundTripWritesTheWavHeader) {
  const auto samples = Tone(641);
  ASSERT_EQ(Encode(Wav("in.wav", samples), dir / "x.orla", 34, 0), 1);
  std::int32_t size = 0;
  ASSERT_EQ(Decode(dir / "x.orla", dir / "x.wav", &size), 1);
  const auto wav = ReadFile(dir / "x.wav");
  // 641 samples need a third frame, and the decoder writes that frame whole instead of cutting it
  // back to the input length.
  ASSERT_EQ(wav.size(), 44u + 960 * 2);  // three whole frames
  EXPECT_EQ(size, static_cast<std::int32_t>(wav.size()));
  WaveClip clip;
  ASSERT_EQ(clip.LoadWavBytes(wav), kWaveOk);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The RIFF size is the file size less its first eight bytes.
  EXPECT_EQ(plat::LoadLe32(&wav[4]), 36u + 1920u);
  EXPECT_EQ(Word(wav, 20), 1);
  EXPECT_EQ(clip.Channels(), 1);
  EXPECT_EQ(clip.SampleRate(), 16000);
  EXPECT_EQ(Word(wav, 28), 32000);  // byte rate
  EXPECT_EQ(Word(wav, 32), 2);
  EXPECT_EQ(clip.BitsPerSample(), 16);
  EXPECT_EQ(clip.DataSize(), 1920u);
  // The stand-in codec carries the first 30 samples of each frame.
  EXPECT_EQ(clip.Samples()[0], samples[0]);
  // Sample 640 is the first of the third frame, and the last one of the input.
  EXPECT_EQ(clip.Samples()[640], samples[640]);
  // This sample lies inside the carried part of the third frame, so its zero shows that the
  // encoder pads the input.
  EXPECT_EQ(clip.Samples()[641], 0);
}

TEST_F(Calls, EmptyInputGivesAFileThatDecodesToNoSamples) {
  ASSERT_EQ(Encode(Wav("in.wav", {}), dir / "x.orla", 34, 1), 1);
  // After eight header bytes comes one word: the rate flag and the 13-bit end slot take 14 bits,
  // padded to 16.
  EXPECT_EQ(ReadFile(dir / "x.orla").size(), 10u);
  ASSERT_EQ(Decode(dir / "x.orla", dir / "x.wav"), 1);
  EXPECT_EQ(ReadFile(dir / "x.wav").size(), 44u);
}

TEST_F(Calls, NotOrlaFilesAreRefusedWithoutOutput) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"no rate tag", Words({0x0BFF, 0x0003})},
      {"unknown word", Words({0x0EBF, 16000, 0, 0x0ABC, 0})},
      {"cut header", Words({0x0EBF, 16000, 0})},
      {"wav", WavBytes(Tone(100))},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "bad.orla", c.bytes);
    EXPECT_EQ(Decode(dir / "bad.orla", dir / "out.wav"), 0) << c.name;
    EXPECT_FALSE(Exists(dir / "out.wav")) << c.name;
  }
  EXPECT_EQ(Decode(dir / "missing.orla", dir / "out.wav"), 0);
  EXPECT_FALSE(Exists(dir / "out.wav"));
  // The input is good this time, so the refusal comes from the output path.
  ASSERT_EQ(Encode(Wav("in.wav", Tone(700)), dir / "x.orla", 34, 1), 1);
  EXPECT_EQ(Decode(dir / "x.orla", dir / "no/such/out.wav"), 0);
}

// A file with several segments, built by hand.
std::vector<std::uint8_t> MultiSegment(std::int16_t rateLow, std::int16_t rateHigh, int secondFamily) {
  ByteOutput out;
  for (std::uint16_t w : {std::uint16_t{0x0EBF}, static_cast<std::uint16_t>(rateLow), static_cast<std::uint16_t>(rateHigh),
                          std::uint16_t{0x0BFF}})
    out.WriteWord(w);
  BitWriter w(out);
  // Segment 1 (family 49, 320 bits): one frame, next family as given.
  w.Write(0, 1);
  // The end mark's data names the family of the next segment, and offset 1 ends this one after a
  // single frame.
  WriteMarkSlot(w, Mark{0, 15, static_cast<std::int16_t>(secondFamily), 1});
  // The writer puts low bits first while the fake codec takes the first bit as the top one, so
  // each word is mirrored beforehand. Values from 100 here and from 200 below tell which segment a
  // decoded sample came from.
  for (int k = 0; k < 20; ++k) w.Write(ReverseBits16(static_cast<std::uint16_t>(100 + k)), 16);
  // Each segment begins on a new word, so the 334 bits so far are padded to 21 words.
  w.Flush();
  // Segment 2 (family 52: 24000 + flag): two frames, then the end.
  w.Write(1, 1);
  // Offset 2 ends the segment after two frames, and data 0 names no further family.
  WriteMarkSlot(w, Mark{0, 15, 0, 2});
  for (int k = 0; k < 2 * 35; ++k) w.Write(ReverseBits16(static_cast<std::uint16_t>(200 + k)), 16);
  w.Flush();
  return out.Bytes();
}

TEST_F(Calls, SegmentsFollowEachOtherAndUnknownFamiliesEnd) {
  WriteFile(dir / "m.orla", MultiSegment(16000, 0, 52));
  ASSERT_EQ(Decode(dir / "m.orla", dir / "m.wav"), 1);
  auto s = WavSamples(ReadFile(dir / "m.wav"));
  ASSERT_EQ(s.size(), 3u * 320);
  EXPECT_EQ(s[0], 100);
  EXPECT_EQ(s[320], 200);
  EXPECT_EQ(s[320 + 34], 234);  // 560-bit frames: 35 words
  EXPECT_EQ(s[640], 235);
  // The rate rises from 16000 to 28000 bits per second between the segments; over the 20 ms of a
  // frame that is 320 and 560 bits.
  EXPECT_EQ(log.bitsPerFrame, (std::vector<int>{320, 560, 560}));

  // 48 and 54 are the nearest values outside the known families. The decoder keeps what it has,
  // one frame of 320 samples, and still reports success.
  for (int family : {1, 48, 54, 63}) {
    WriteFile(dir / "m.orla", MultiSegment(16000, 0, family));
    ASSERT_EQ(Decode(dir / "m.orla", dir / "m.wav"), 1) << family;
    EXPECT_EQ(WavSamples(ReadFile(dir / "m.wav")).size(), 320u) << family;
  }
}

TEST_F(Calls, At32000HzFramesHave640Samples) {
  WriteFile(dir / "m.orla", MultiSegment(0, 1, 52));
  log = {};
  ASSERT_EQ(Decode(dir / "m.orla", dir / "m.wav"), 1);
  const auto wav = ReadFile(dir / "m.wav");
  WaveClip clip;
  EXPECT_EQ(clip.LoadWavBytes(wav), kWaveBadRate);  // the encoder's reader does not take 32000 Hz
  EXPECT_EQ(Word(wav, 24), 32000 & 0xFFFF);
  // Segment 2 at 24000 + 8000: 640-bit frames, so the 70 words written
  // make up only one frame; the second runs out of input and is dropped.
  EXPECT_EQ(log.bitsPerFrame, (std::vector<int>{320, 640, 640}));
  // Three frames were decoded, but the last one's samples are left out of the file.
  EXPECT_EQ(WavSamples(wav).size(), 2u * 640);
}

TEST_F(Calls, DamagedFilesAlwaysEnd) {
  // Every prefix of a good file, and random bytes after a good header.
  std::vector<std::int16_t> samples = Tone(6000);
  // 2000 zero samples span a little over six frames, so that the prefixes also cut through a file
  // with a silent stretch.
  for (std::size_t i = 2000; i < 4000; ++i) samples[i] = 0;
  ASSERT_EQ(Encode(Wav("in.wav", samples), dir / "x.orla", 34, 1), 1);
  const auto good = ReadFile(dir / "x.orla");
  for (std::size_t n = 0; n <= good.size(); ++n) {
    WriteFile(dir / "cut.orla", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
    const std::int32_t r = Decode(dir / "cut.orla", dir / "cut.wav");
    // Eight bytes are the complete header; from there on a cut file counts as decoded, even if it
    // yields no frame.
    EXPECT_EQ(r, n >= 8 ? 1 : 0) << n;
    if (r == 1) {
      const auto s = WavSamples(ReadFile(dir / "cut.wav"));
      EXPECT_EQ(s.size() % 320, 0u);
      // 6000 samples fill 19 frames, so a cut file must never give more than the whole one.
      EXPECT_LE(s.size(), 19u * 320);
    }
  }
  // A fixed seed makes a failing round repeatable. The decoded content is not checked, just that
  // each call returns and reports success.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::uint8_t> bytes = Words({0x0EBF, 16000, 0, 0x0BDF});
    for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<std::uint8_t>(rng()));
    WriteFile(dir / "rnd.orla", bytes);
    EXPECT_EQ(Decode(dir / "rnd.orla", dir / "rnd.wav"), 1);
  }
}

TEST_F(Calls, LongPathsWork) {
  std::string folder = dir.path();
  for (int i = 0; i < 3; ++i) {
    // Each name has 200 characters, within the usual limit for one path component, while the three
    // together pass 600. They are created one level at a time because create_directory doesn't
    // make missing parents.
    folder += "/" + std::string(200, static_cast<char>('a' + i));
    std::filesystem::create_directory(folder);
  }
  const std::string src = folder + "/in.wav";
  WriteFile(src, WavBytes(Tone(700)));
  ASSERT_GT(src.size(), 600u);
  ASSERT_EQ(Encode(src, folder + "/out.orla", 34, 1), 1);
  ASSERT_EQ(Decode(folder + "/out.orla", folder + "/out.wav"), 1);
  // 700 samples round up to three frames of 320.
  EXPECT_EQ(WavSamples(ReadFile(folder + "/out.wav")).size(), 960u);
}

}  // namespace
}  // namespace orla
