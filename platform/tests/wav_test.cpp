/*
 * Checks the chunk walk and the canonical header on bytes in memory. ThreeChunks builds one
 * buffer, and Walk steps through it under either padding rule and turns each head into "id:size"
 * text to compare. The header tests read the fields back at their fixed offsets and try data sizes
 * around the largest one that fits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/wav.h"

namespace {

using plat::wav::ChunkHead;
using plat::wav::ChunkPadding;
using plat::wav::ChunkWalker;

// Chunks laid out after a RIFF head: "fmt " (3 bytes, odd), "LIST", "data".
std::vector<std::uint8_t> ThreeChunks() {
  // Zeros are enough for the RIFF head, because the walk starts at offset 12 and never looks at
  // it.
  std::vector<std::uint8_t> b(12, 0);
  auto chunk = [&](const char* id, std::uint32_t size, std::size_t pad) {
    const std::size_t at = b.size();
    // Body and pad bytes are filled with 0x55, so a head read from the wrong offset shows up in
    // its id.
    b.resize(at + 8 + size + pad, 0x55);
    std::memcpy(&b[at], id, 4);
    plat::StoreLe32(&b[at + 4], size);
  };
  chunk("fmt ", 3, 1);
  chunk("LIST", 4, 0);
  chunk("data", 100, 0);  // claims more than the file holds
  // The heads lie at 12, 24 and 36, and the last body starts at 44. Cutting 144 bytes to 54 leaves
  // it 10 of its stated 100.
  b.resize(b.size() - 90);
  return b;
}

std::vector<std::string> Walk(const std::vector<std::uint8_t>& b, ChunkPadding padding, ChunkWalker::Step* last) {
  ChunkWalker walker(12, static_cast<std::int64_t>(b.size()), padding);
  // No bounds check is needed: the walker asks only for heads whose 8 bytes fit before the end it
  // was given.
  auto readAt = [&](std::int64_t at, std::uint8_t* out) {
    std::memcpy(out, &b[static_cast<std::size_t>(at)], 8);
    return true;
  };
  std::vector<std::string> ids;
  ChunkHead head;
  ChunkWalker::Step step;
  while ((step = walker.Next(readAt, head)) == ChunkWalker::Step::kChunk) {
    ids.emplace_back(head.id.begin(), head.id.end());
    ids.back() += ":" + std::to_string(head.SizeWithin(static_cast<std::int64_t>(b.size())));
  }
  *last = step;
  return ids;
}

TEST(Wav, WalksChunksWithOrWithoutPadBytes) {
  const auto b = ThreeChunks();
  ChunkWalker::Step last{};
  // After the last head the position is 44 + 100 = 144, past the end at 54, so the walk stops with
  // kEnd rather than a failed read.
  EXPECT_EQ(Walk(b, ChunkPadding::kEven, &last), (std::vector<std::string>{"fmt :3", "LIST:4", "data:10"}));
  EXPECT_EQ(last, ChunkWalker::Step::kEnd);
  // Without the pad byte the second head is read one byte early.
  auto unpadded = Walk(b, ChunkPadding::kNone, &last);
  ASSERT_GE(unpadded.size(), 2u);
  // The first body starts at 20 and has 3 bytes, so the next head is read at 23: the pad byte,
  // then "LIS".
  EXPECT_EQ(unpadded[1].substr(0, 4), std::string("\x55LIS", 4));
}

TEST(Wav, AFailedReadEndsTheWalk) {
  ChunkWalker walker(12, ChunkPadding::kEven);
  ChunkHead head;
  EXPECT_EQ(walker.Next([](std::int64_t, std::uint8_t*) { return false; }, head), ChunkWalker::Step::kReadFailed);
  // A head at 12 needs 20 bytes. With 19 the walk ends before it calls the reader, which would
  // have reported success.
  ChunkWalker tooShort(12, 19, ChunkPadding::kEven);
  EXPECT_EQ(tooShort.Next([](std::int64_t, std::uint8_t*) { return true; }, head), ChunkWalker::Step::kEnd);
}

TEST(Wav, CanonicalHeaderLayout) {
  // The four bytes of this size all differ, so a wrong byte order cannot pass unseen.
  auto h = plat::wav::CanonicalHeader(plat::wav::PcmFormat::Pcm16(2, 44100), 0x01020304);
  ASSERT_TRUE(h);
  const std::uint8_t* p = h->data();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 4), "RIFF");
  // The RIFF size leaves out its own id and size field: 44 - 8 = 36 bytes of header, plus the
  // data.
  EXPECT_EQ(plat::LoadLe32(p + 4), 0x01020304u + 36);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 8), 8), "WAVEfmt ");
  EXPECT_EQ(plat::LoadLe32(p + 16), 16u);
  EXPECT_EQ(plat::LoadLe16(p + 20), 1u);
  EXPECT_EQ(plat::LoadLe16(p + 22), 2u);
  EXPECT_EQ(plat::LoadLe32(p + 24), 44100u);
  EXPECT_EQ(plat::LoadLe32(p + 28), 44100u * 4);
  EXPECT_EQ(plat::LoadLe16(p + 32), 4u);
  EXPECT_EQ(plat::LoadLe16(p + 34), 16u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 36), 4), "data");
  EXPECT_EQ(plat::LoadLe32(p + 40), 0x01020304u);
  // An odd data size counts its pad byte in the RIFF size only.
  h = plat::wav::CanonicalHeader(plat::wav::PcmFormat{}, 7);
  ASSERT_TRUE(h);
  // 36 + 7 + 1 pad byte = 44.
  EXPECT_EQ(plat::LoadLe32(h->data() + 4), 44u);
  EXPECT_EQ(plat::LoadLe32(h->data() + 40), 7u);
}

// One rule for every writer: a size the 32-bit RIFF field cannot state is
// refused, never wrapped or clamped.
TEST(Wav, SizesPastTheRiffFieldAreRefused) {
  // The limit is 0xFFFFFFFF - 36 = 0xFFFFFFDB. The last two sizes would turn into small numbers if
  // they were cut to 32 bits or if adding the pad byte wrapped.
  const struct {
    std::uint64_t bytes;
    bool fits;
  } cases[] = {
      {0, true},
      {0xFFFFFFDAu, true},
      {0xFFFFFFDBu, false},  // odd: its pad byte would not fit
      {0xFFFFFFDCu, false},
      {0xFFFFFFFFu, false},
      {0x100000000u, false},
      {~std::uint64_t{0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(plat::wav::HeaderCanState(c.bytes), c.fits);
    EXPECT_EQ(plat::wav::CanonicalHeader(plat::wav::PcmFormat{}, c.bytes).has_value(), c.fits);
  }
}

TEST(Wav, RecognisesTheRiffHead) {
  // The size field may hold anything, zero here; only the two ids decide.
  EXPECT_TRUE(plat::wav::IsRiffWave(reinterpret_cast<const std::uint8_t*>("RIFF\0\0\0\0WAVE")));
  EXPECT_FALSE(plat::wav::IsRiffWave(reinterpret_cast<const std::uint8_t*>("RIFX\0\0\0\0WAVE")));
  EXPECT_FALSE(plat::wav::IsRiffWave(reinterpret_cast<const std::uint8_t*>("RIFF\0\0\0\0AVI ")));
}

}  // namespace
