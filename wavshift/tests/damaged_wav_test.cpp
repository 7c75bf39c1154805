// WAV files written by hand, sound and damaged: the parser takes what can
// be read and refuses the rest at the first connection.
#include <functional>

#include "platform/byte_order.h"
#include "platform/files.h"
#include "wavshift_fixture.h"

namespace wavshift_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, lowest first, as RIFF stores numbers: Put(b, 8000, 4) adds 40 1F
// 00 00.
void Put(Bytes& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Tag(Bytes& b, const char* four) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(four[i]));
}

// The default for claimed stands for the body's true size, so 0xFFFFFFFF itself cannot be claimed;
// the unknown-size case below passes 0xFFFFFFFE instead.
Bytes Chunk(const char* id, const Bytes& body, std::uint32_t claimed = 0xFFFFFFFFu) {
  Bytes b;
  Tag(b, id);
  Put(b, claimed == 0xFFFFFFFFu ? static_cast<std::uint32_t>(body.size()) : claimed, 4);
  b.insert(b.end(), body.begin(), body.end());
  // The pad byte depends on the real body and is not counted in the size: a 3-byte LIST body takes
  // 8 + 3 + 1 = 12 bytes.
  if (body.size() & 1) b.push_back(0);
  return b;
}

Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::size_t size = 16) {
  Bytes b;
  // Bits are rounded up to whole bytes per channel: 40 bits mono give 5, 16 bits stereo give 4.
  const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
  Put(b, tag, 2);
  Put(b, channels, 2);
  Put(b, rate, 4);
  Put(b, rate * align, 4);
  Put(b, align, 2);
  Put(b, bits, 2);
  // From 18 bytes on, the body states how many bytes follow this field: 0 for 18, 32 for 50.
  if (size >= 18) Put(b, static_cast<std::uint32_t>(size - 18), 2);
  b.resize(size, 0);
  return b;
}

// The extensible form of 16-bit PCM.
Bytes ExtensiblePcm(std::uint16_t channels, std::uint32_t rate) {
  // Starts with an extension size of 0, which the next line sets to 22: the 2 + 4 + 16 bytes
  // appended below, for 40 in all.
  Bytes b = Fmt(0xFFFE, channels, rate, 16, 18);
  b[16] = 22;
  Put(b, 16, 2);          // valid bits
  Put(b, 3, 4);           // channel mask
  Put(b, 1, 4);           // sub-format: PCM
  Put(b, 0x0000, 2);
  Put(b, 0x0010, 2);
  for (std::uint8_t x : {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) b.push_back(x);
  return b;
}

// Sample i is i * 37 modulo 65536, so neighbours differ and a lost or shifted sample shows. A
// shorter run is the start of a longer one, which lets the test rebuild the expected output from
// its length alone.
Bytes Samples(std::size_t n) {
  Bytes b;
  for (std::size_t i = 0; i < n; ++i) Put(b, static_cast<std::uint32_t>(i * 37 % 65536), 2);
  return b;
}

// A claimed size of 0 means the true one, which counts the WAVE tag and the chunks but not the 8
// bytes before them.
Bytes Riff(const std::vector<Bytes>& chunks, std::uint32_t claimed = 0) {
  Bytes body;
  Tag(body, "WAVE");
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  Tag(b, "RIFF");
  Put(b, claimed ? claimed : static_cast<std::uint32_t>(body.size()), 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

struct DamageCase {
  const char* name;
  std::function<Bytes()> file;
  bool converts;
  std::size_t dataBytes;  // of the output, when it converts
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedWavTest : public WavshiftTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedWavTest, TakesWhatCanBeRead) {
  const DamageCase& c = GetParam();
  WriteBytes(Path("in.wav"), c.file());
  RegisterFilter();
  std::string log;
  const std::int32_t hr = Convert(Path("in.wav"), Path("out.wav"), &log);
  if (!c.converts) {
    // A refused file must fail while the graph is being connected, so the trace has to name
    // Connect and no destination may exist.
    EXPECT_EQ(hr, static_cast<std::int32_t>(0x80040217)) << log;
    EXPECT_NE(log.find("hr = g_pGB->Connect(pPinOut, pPinIn)\n"), std::string::npos) << log;
    EXPECT_FALSE(plat::FileExists(Path("out.wav")));
    return;
  }
  ASSERT_GE(hr, 0) << log;
  auto wav = ReadCanonicalWav(Path("out.wav"));
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->data.size(), c.dataBytes);
  // No output format is asked for and the converting cases hold 16-bit samples, so the output must
  // be exactly these bytes, whatever chunks or containers surrounded them.
  const Bytes samples = Samples(c.dataBytes / 2);
  EXPECT_TRUE(std::equal(wav->data.begin(), wav->data.end(), samples.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedWavTest,
    ::testing::Values(
        DamageCase{"canonical", [] { return Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", Samples(500))}); },
                   true, 1000},
        DamageCase{"data_size_beyond_the_file",
                   [] { return Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", Samples(300), 1u << 30)}); },
                   true, 600},
        DamageCase{"data_size_unknown",
                   [] { return Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", Samples(300), 0xFFFFFFFEu)}); },
                   true, 600},
        DamageCase{"wrong_riff_size",
                   [] { return Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", Samples(200))}, 4); }, true,
                   400},
        DamageCase{"odd_chunks_padded",
                   [] {
                     // The odd bodies, of 3 and 7 bytes, are each followed by a pad byte; a parser
                     // that did not skip it would look for the next chunk one byte early.
                     return Riff({Chunk("LIST", Bytes{1, 2, 3}), Chunk("fmt ", Fmt(1, 1, 8000, 16)),
                                  Chunk("junk", Bytes(7, 9)), Chunk("data", Samples(200))});
                   },
                   true, 400},
        DamageCase{"format_after_data",
                   [] { return Riff({Chunk("data", Samples(200)), Chunk("fmt ", Fmt(1, 1, 8000, 16))}); }, true, 400},
        DamageCase{"format_of_18_bytes",
                   [] { return Riff({Chunk("fmt ", Fmt(1, 2, 8000, 16, 18)), Chunk("data", Samples(200))}); }, true,
                   400},
        DamageCase{"format_longer_than_needed",
                   [] { return Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16, 50)), Chunk("data", Samples(200))}); }, true,
                   400},
        DamageCase{"extensible_pcm",
                   [] { return Riff({Chunk("fmt ", ExtensiblePcm(2, 8000)), Chunk("data", Samples(200))}); }, true,
                   400},
        DamageCase{"partial_last_sample",
                   [] {
                     // 201 bytes hold 100 whole samples of 2 bytes; the odd byte is dropped,
                     // leaving 200.
                     Bytes d = Samples(100);
                     d.push_back(7);
                     return Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", d)});
                   },
                   true, 200},
        // 16 bits held in 3-byte containers (the header's block alignment
        // says so) come out as whole 16-bit samples, not copied as they are.
        DamageCase{"samples_in_wider_containers",
                   [] {
                     Bytes fmt = Fmt(1, 1, 8000, 16);
                     // 24000 is 0x5DC0, stored low byte first; the two higher bytes are zero
                     // already.
                     fmt[8] = 0xC0;  // bytes per second: 8000 * 3
                     fmt[9] = 0x5D;
                     fmt[12] = 3;  // block alignment
                     const Bytes samples = Samples(100);
                     Bytes d;
                     // Each sample fills the upper two bytes of its container over a zero low
                     // byte, so cutting to 16 bits gives it back unchanged. With the stray byte
                     // added below, 301 bytes go in and 100 samples, or 200 bytes, come out.
                     for (std::size_t i = 0; i < samples.size(); i += 2)
                       d.insert(d.end(), {0x00, samples[i], samples[i + 1]});
                     d.push_back(7);
                     return Riff({Chunk("fmt ", fmt), Chunk("data", d)});
                   },
                   true, 200},
        DamageCase{"empty_data", [] { return Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", {})}); }, true,
                   0},
        DamageCase{"cut_in_the_header", [] { return Bytes{'R', 'I', 'F', 'F', 100, 0, 0, 0, 'W', 'A'}; }, false, 0},
        DamageCase{"not_wave_riff",
                   [] {
                     Bytes b = Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", Samples(10))});
                     std::copy_n("AVI ", 4, b.begin() + 8);
                     return b;
                   },
                   false, 0},
        DamageCase{"format_too_short",
                   [] { return Riff({Chunk("fmt ", Bytes(14, 1)), Chunk("data", Samples(10))}); }, false, 0},
        DamageCase{"format_cut_by_the_end",
                   [] {
                     // The format chunk comes last so that the cut falls in it: 10 of its 16 bytes
                     // remain while its size still says 16.
                     Bytes b = Riff({Chunk("data", Samples(10)), Chunk("fmt ", Fmt(1, 1, 8000, 16))});
                     b.resize(b.size() - 6);
                     return b;
                   },
                   false, 0},
        DamageCase{"no_data_chunk", [] { return Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16))}); }, false, 0},
        DamageCase{"no_format_chunk", [] { return Riff({Chunk("data", Samples(10))}); }, false, 0},
        DamageCase{"no_channels",
                   [] { return Riff({Chunk("fmt ", Fmt(1, 0, 8000, 16)), Chunk("data", Samples(10))}); }, false, 0},
        DamageCase{"no_rate", [] { return Riff({Chunk("fmt ", Fmt(1, 1, 0, 16)), Chunk("data", Samples(10))}); },
                   false, 0},
        DamageCase{"unknown_format_tag",
                   [] { return Riff({Chunk("fmt ", Fmt(0x1234, 1, 8000, 16)), Chunk("data", Samples(10))}); }, false,
                   0},
        DamageCase{"pcm_of_40_bits",
                   [] { return Riff({Chunk("fmt ", Fmt(1, 1, 8000, 40)), Chunk("data", Samples(10))}); }, false, 0}),
    [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

// Compressed data that is noise: whatever comes out, the call returns and
// leaves either a sound file or none.
TEST_F(WavshiftTest, NoiseInCompressedFormatsDoesNoHarm) {
  RegisterFilter();
  struct Coded {
    std::uint16_t tag, align, bits;
  };
  // The last two entries repeat the first two tags with blocks of 1 and 3 bytes in place of 256.
  for (Coded c : {Coded{0x0011, 256, 4}, Coded{0x0002, 256, 4}, Coded{0x0031, 65, 0}, Coded{0x0055, 1, 0},
                  Coded{0x0050, 1, 0}, Coded{0x0011, 1, 4}, Coded{0x0002, 3, 4}}) {
    // Fmt works the alignment out from the bits, which gives 1 or 0 here, so the block size is
    // stored over it at offset 12.
    Bytes fmt = Fmt(c.tag, 1, 8000, c.bits, 20);
    plat::StoreLe16(&fmt[12], c.align);
    Bytes noise;
    std::uint32_t x = 12345;
    // A fixed start value and unsigned wrap-around give the same noise for each format and run;
    // the top byte is taken because the low bits of such a generator repeat soon.
    for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24));
    WriteBytes(Path("in.wav"), Riff({Chunk("fmt ", fmt), Chunk("data", noise)}));
    // An output of the round before would make a refused conversion look as if it had left a file.
    plat::RemoveFile(Path("out.wav"));
    const std::int32_t hr = Convert(Path("in.wav"), Path("out.wav"), nullptr);
    if (hr >= 0)
      EXPECT_TRUE(ReadCanonicalWav(Path("out.wav"))) << c.tag;
    else
      EXPECT_FALSE(plat::FileExists(Path("out.wav"))) << c.tag;
  }
}

}  // namespace
}  // namespace wavshift_test
