#include "cli/file_kind.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/byte_order.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Wav(std::uint16_t tag, std::uint16_t bits) {
  const std::string head("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20);
  Bytes b(head.begin(), head.end());
  b.resize(36);
  plat::StoreLe16(&b[20], tag);
  b[22] = 1;                    // mono
  plat::StoreLe32(&b[24], 16000);
  plat::StoreLe16(&b[34], bits);
  return b;
}

// Layer II header words, masked as a story stores them.
Bytes Masked(std::uint16_t w0, std::uint16_t w1) {
  Bytes b(4);
  plat::StoreBe16(&b[0], w0 ^ 0x9E37);
  plat::StoreBe16(&b[2], w1 ^ 0x9E37);
  return b;
}

TEST(FileKind, TellsTheStoryFormatsFromTheirHeaders) {
  // MPEG-2 Layer II, no CRC; 64 kbit/s at 16 kHz mono.
  const Bytes quarn = Masked(0xFFF5, 0x88C0);
  Bytes ab(18, 0);
  ab[0] = 0x1F;
  ab[1] = 0x0E;
  ab.insert(ab.end(), quarn.begin(), quarn.end());
  const Bytes orla = {0xBF, 0x0E, 0x80, 0x3E, 0x00, 0x00, 0xEF, 0x0B, 0x12, 0x34};
  // A Layer III header is not a story stream.
  const Bytes layer3 = Masked(0xFFF3, 0x88C0);
  struct Case {
    Bytes bytes;
    cli::FileKind kind;
  } cases[] = {
      {{}, cli::FileKind::kEmpty},
      {orla, cli::FileKind::kOrla},
      {quarn, cli::FileKind::kQuarn},
      {ab, cli::FileKind::kAbFile},
      {Wav(0x11, 4), cli::FileKind::kBriskWav},
      {Wav(1, 16), cli::FileKind::kPcmWav},
      {Wav(1, 24), cli::FileKind::kOtherWav},
      {Wav(3, 32), cli::FileKind::kOtherWav},
      {layer3, cli::FileKind::kOther},
      {{0xFF, 0xFB, 0x90, 0x00}, cli::FileKind::kOther},  // a plain MP3 frame
      {{'I', 'D', '3', 4, 0}, cli::FileKind::kOther},
      {{0xBF, 0x0E, 0x80}, cli::FileKind::kOther},  // an ORLA tag cut short
  };
  for (const Case& c : cases)
    EXPECT_EQ(cli::RecogniseFileKind(c.bytes).kind, c.kind) << cli::RecogniseFileKind(c.bytes).name;
  EXPECT_EQ(cli::RecogniseFileKind(orla).detail, "16000 Hz, 24 or 28 kbit/s");
}

}  // namespace
