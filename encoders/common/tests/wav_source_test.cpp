/*
 * Builds WAV files byte by byte from small string helpers, writes them to a temporary folder and
 * opens them with WavSource. The first test is a table of well-formed, odd and broken files with
 * the status each must give, plus the format for the accepted ones. The second reads one small
 * file in uneven pieces to check sample values and the end of the data.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/wav_source.h"
#include "testkit/test_audio.h"

namespace {

std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string Le32(unsigned v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
// Taking the size separately lets a case declare a length its body doesn't have, such as
// 0xFFFFFFFF over 8 bytes of samples or 16 over half a format block.
std::string Chunk(const std::string& id, const std::string& body, unsigned size) { return id + Le32(size) + body; }
std::string Chunk(const std::string& id, const std::string& body) {
  // An odd body gets a zero pad byte that the size leaves out: \"abc\" is stored as 4 bytes with
  // size 3. A reader that ignores the padding would look for the next chunk one byte early.
  return Chunk(id, body, static_cast<unsigned>(body.size())) + (body.size() & 1 ? std::string(1, '\0') : "");
}
std::string Fmt(unsigned tag, unsigned channels, unsigned rate, unsigned bits) {
  // 16-bit stereo gives 4 bytes per frame. For the 4-bit mono case the division gives 0, which is
  // harmless as that format must be refused anyway.
  const unsigned align = channels * bits / 8;
  return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
}
// The RIFF size also counts the 4 bytes of \"WAVE\", hence the + 4.
std::string Riff(const std::string& chunks) { return "RIFF" + Le32(static_cast<unsigned>(chunks.size() + 4)) + "WAVE" + chunks; }
// Extensible format block with a sub-format GUID whose first two bytes are `sub`.
std::string Extensible(unsigned channels, unsigned sub) {
  // The explicit length is needed because the bytes contain zeros, at which a plain C string would
  // end.
  const std::string guidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  // The 16 common bytes, the extension size of 2 and the 22 bytes it announces make 40, the least
  // the reader accepts for this tag. `sub` lands at offset 24.
  return Fmt(0xFFFE, channels, 16000, 16) + Le16(22) + Le16(16) + Le32(channels == 1 ? 4 : 3) + Le16(sub) + guidTail;
}

// 1, -1, -32768 and 32767 as little-endian bytes, so swapped bytes or a lost sign would show. The
// 8 bytes are four mono frames or two stereo ones.
const std::string kFourSamples = Le16(1) + Le16(0xFFFF) + Le16(0x8000) + Le16(0x7FFF);

// `channels` and `frames` are compared only when `status` is kOk; in the refused cases their
// values have no effect.
struct Case {
  const char* name;
  std::string bytes;
  enc::WavStatus status;
  int channels;
  std::int64_t frames;
};

TEST(WavSource, ParsesHeadersAndRefusesWhatItCannotRead) {
  const Case cases[] = {
      {"canonical mono", Riff(Chunk("fmt ", Fmt(1, 1, 16000, 16)) + Chunk("data", kFourSamples)), enc::WavStatus::kOk, 1, 4},
      {"stereo", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 16)) + Chunk("data", kFourSamples)), enc::WavStatus::kOk, 2, 2},
      {"odd chunk padded before fmt, data before fmt",
       Riff(Chunk("LIST", "abc") + Chunk("data", kFourSamples) + Chunk("fmt ", Fmt(1, 1, 8000, 16))), enc::WavStatus::kOk,
       1, 4},
      {"data size beyond the file end", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + Chunk("data", kFourSamples, 0xFFFFFFFF)),
       enc::WavStatus::kOk, 1, 4},
      {"half a frame at the end", Riff(Chunk("fmt ", Fmt(1, 2, 8000, 16)) + Chunk("data", kFourSamples.substr(0, 6))),
       enc::WavStatus::kOk, 2, 1},
      {"extensible PCM", Riff(Chunk("fmt ", Extensible(2, 1)) + Chunk("data", kFourSamples)), enc::WavStatus::kOk, 2, 2},
      {"empty data", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + Chunk("data", "")), enc::WavStatus::kOk, 1, 0},
      {"extensible float", Riff(Chunk("fmt ", Extensible(1, 3)) + Chunk("data", kFourSamples)),
       enc::WavStatus::kUnsupported, 1, 0},
      {"8-bit", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 8)) + Chunk("data", kFourSamples)), enc::WavStatus::kUnsupported, 1, 0},
      {"three channels", Riff(Chunk("fmt ", Fmt(1, 3, 8000, 16)) + Chunk("data", kFourSamples)),
       enc::WavStatus::kUnsupported, 3, 0},
      {"IMA ADPCM", Riff(Chunk("fmt ", Fmt(0x11, 1, 8000, 4)) + Chunk("data", kFourSamples)), enc::WavStatus::kUnsupported,
       1, 0},
      {"rate 0", Riff(Chunk("fmt ", Fmt(1, 1, 0, 16)) + Chunk("data", kFourSamples)), enc::WavStatus::kUnsupported, 1, 0},
      {"no data chunk", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16))), enc::WavStatus::kNotWav, 0, 0},
      {"no fmt chunk", Riff(Chunk("data", kFourSamples)), enc::WavStatus::kNotWav, 0, 0},
      {"fmt too short", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16).substr(0, 14)) + Chunk("data", kFourSamples)),
       enc::WavStatus::kNotWav, 0, 0},
      {"fmt cut by the file end", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16).substr(0, 8), 16)), enc::WavStatus::kNotWav, 0, 0},
      {"not WAVE", "RIFF" + Le32(4) + "AVI ", enc::WavStatus::kNotWav, 0, 0},
      {"shorter than a header", "RIF", enc::WavStatus::kNotWav, 0, 0},
      {"empty file", "", enc::WavStatus::kNotWav, 0, 0},
  };
  testkit::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("in.wav");
    // The temporary stream closes at the end of the statement, so Open sees the whole file. Each
    // case overwrites the previous one.
    std::ofstream(path, std::ios::binary) << c.bytes;
    enc::WavSource src;
    ASSERT_EQ(src.Open(path), c.status);
    if (c.status != enc::WavStatus::kOk) continue;
    EXPECT_EQ(src.format().channels, c.channels);
    EXPECT_EQ(src.format().frames, c.frames);
  }
  enc::WavSource src;
  EXPECT_EQ(src.Open(dir.File("missing.wav")), enc::WavStatus::kCannotOpen);
  // A folder must be refused like a missing file, not reported as a broken WAV.
  EXPECT_EQ(src.Open(dir.path()), enc::WavStatus::kCannotOpen);
}

TEST(WavSource, ReadsLittleEndianSamplesInPieces) {
  testkit::TempDir dir;
  const std::string path = dir.File("in.wav");
  std::ofstream(path, std::ios::binary) << Riff(Chunk("fmt ", Fmt(1, 1, 8000, 16)) + Chunk("data", kFourSamples));
  enc::WavSource src;
  ASSERT_EQ(src.Open(path), enc::WavStatus::kOk);
  std::int16_t s[4] = {};
  EXPECT_EQ(src.Read(s, 3), 3);
  // Asks for more than is left. Only one sample may be stored, since `s` has room for just one
  // more.
  EXPECT_EQ(src.Read(s + 3, 3), 1);
  // The end of the data returns 0 and leaves the buffer alone, so the checks below still see the
  // first samples.
  EXPECT_EQ(src.Read(s, 3), 0);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[1], -1);
  EXPECT_EQ(s[2], -32768);
  EXPECT_EQ(s[3], 32767);
}

}  // namespace
