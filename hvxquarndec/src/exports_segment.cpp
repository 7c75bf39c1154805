// A-B segments: positions, A-B files and segment decoding.
#include <cstring>
#include <string>
#include <vector>

#include "ab_header.h"
#include "decoder_state.h"
#include "guard.h"
#include "hvxquarndec.h"
#include "numeric.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/text.h"
#include "report.h"
#include "segment.h"

using namespace quarn;

namespace {

// Decodes one frame of the current segment into `samples`.
int32_t DecodeSegmentFrame(int16_t* samples) {
  FrameDecoder& d = State().decoder;
  int n = d.Decode();
  // A count of -1 at the stream end must not reach the size_t cast, where it would become a huge
  // copy length. With null `samples` the frame is still decoded and counted, so the stream moves
  // on.
  if (n > 0 && samples) std::memcpy(samples, d.frame, sizeof(int16_t) * static_cast<std::size_t>(n));
  return n;
}

}  // namespace

TD_API uint16_t TD_CALL Quarn_TransferABTimeToABWordAddr(uint32_t aTimeMs, uint32_t bTimeMs, int32_t* startWordAddr,
                                                         int32_t* endWordAddr, uint16_t* startBit, uint16_t* endBit,
                                                         uint16_t* magic, uint16_t* fixedWord, uint16_t* startBitCopy,
                                                         uint16_t* zeroWord, int32_t* frameCount) {
  // The result is the start bit, so 0 stands both for a segment that starts on a word boundary and
  // for a caught exception.
  return Guarded<uint16_t>(0, [&]() -> uint16_t {
    if (magic) *magic = kABMagic;
    if (fixedWord) *fixedWord = kABFixedWord;
    if (zeroWord) *zeroWord = 0;
    // This walks the open stream and restarts it, so a decode in progress loses its place.
    SegmentPosition p = LocateSegment(aTimeMs, bTimeMs);
    if (startWordAddr) *startWordAddr = p.startWord;
    if (endWordAddr) *endWordAddr = p.endWord;
    if (startBit) *startBit = p.startBit;
    if (endBit) *endBit = p.endBit;
    if (frameCount) *frameCount = p.frameCount;
    if (startBitCopy) *startBitCopy = p.startBit;
    return p.startBit;
  });
}

TD_API uint8_t TD_CALL Quarn_GenABFile(uint32_t aTimeMs, uint32_t bTimeMs, const char* abPath) {
  return Guarded<uint8_t>(0, [&]() -> uint8_t {
    report::GenABFile();
    report::ABTimes(aTimeMs, bTimeMs);
    QuarnDecoderState& s = State();
    const std::uint16_t rateCode = RateCode(s.sampleRate);
    const std::string path = abPath ? plat::PathFromNarrow(abPath) : "";
    plat::File out = plat::File::Open(path, plat::File::Mode::kCreate);
    if (!out.IsOpen()) return 0;
    // Armed only once the file has been created. Each early return below then removes the partial
    // file, until Release() keeps it.
    plat::TempFile cleanup(path);

    SegmentPosition p = LocateSegment(aTimeMs, bTimeMs);
    Restart();
    // An end at or before the start gives 0 rather than a wrapped unsigned count, and the file is
    // then a bare 18-byte header. Words 100 to 340 give 240 words, so `data` takes 18 + 480 = 498
    // bytes.
    std::uint32_t wordCount = p.endWord > p.startWord ? static_cast<std::uint32_t>(p.endWord - p.startWord) : 0;
    std::vector<std::uint8_t> data(18 + 2 * static_cast<std::size_t>(wordCount));
    if (wordCount > 0) {
      // Word addresses count 16-bit units. Widening before the doubling keeps addresses from 2^30
      // up from overflowing 32 bits.
      s.streamFile.Seek(2 * static_cast<std::int64_t>(p.startWord));
      // StreamFile hands over raw bytes, so the words are copied as stored, without unmasking.
      std::size_t got = s.streamFile.Read(data.data() + 18, 2 * static_cast<std::size_t>(wordCount));
      // A short read shrinks the count to the whole words obtained: 479 bytes give 239 words, and
      // the resize drops the odd byte. The header thus states what the file holds.
      wordCount = static_cast<std::uint32_t>(got / 2);
      data.resize(18 + 2 * static_cast<std::size_t>(wordCount));
    }
    // The copy moved the shared file position, so decoding has to start afresh.
    Restart();
    // Header fields are little-endian, unlike the stream words after them, which are read high
    // byte first.
    plat::StoreLe16(&data[0], kABMagic);
    plat::StoreLe16(&data[2], rateCode);
    plat::StoreLe16(&data[4], kABFixedWord);
    plat::StoreLe16(&data[6], p.startBit);
    plat::StoreLe16(&data[8], 0);
    plat::StoreLe32(&data[10], static_cast<std::uint32_t>(p.frameCount));
    plat::StoreLe32(&data[14], wordCount);
    // The close is checked too, since a write error may only show up there. The file is kept only
    // after both succeed.
    if (!out.Write(data.data(), data.size()) || !out.Close()) return 0;
    cleanup.Release();
    return 1;
  });
}

TD_API int16_t TD_CALL Quarn_GetABInfo(uint32_t aTimeMs, uint32_t bTimeMs, int32_t* firstWordAddr,
                                       int32_t* lastWordAddr, ABHeader* header) {
  return Guarded<int16_t>(0, [&]() -> int16_t {
    report::ABTimes(aTimeMs, bTimeMs);
    const std::uint16_t rateCode = RateCode(State().sampleRate);
    SegmentPosition p = LocateSegment(aTimeMs, bTimeMs);
    Restart();
    if (firstWordAddr) *firstWordAddr = p.startWord;
    // `endWord` is the first word past the segment, while this address is inclusive: words 100 to
    // 340 report 339.
    if (lastWordAddr) *lastWordAddr = p.endWord - 1;
    if (header) {
      header->magic = kABMagic;
      header->rateCode = rateCode;
      header->fixedWord = kABFixedWord;
      header->startBit = p.startBit;
      header->zeroWord = 0;
      header->frameCount = static_cast<uint32_t>(p.frameCount);
      header->wordCount = static_cast<uint32_t>(p.endWord - p.startWord);
    }
    return 1;
  });
}

TD_API int32_t TD_CALL Quarn_DecodeA(int32_t startWordAddr, uint16_t startBit, int32_t frameCount, int16_t* samples) {
  return Guarded<int32_t>(-1, [&]() -> int32_t {
    QuarnDecoderState& s = State();
    FrameDecoder& d = s.decoder;
    // The position and frame count are used only on the call that finds this flag set; later calls
    // carry on from where the reader stands. The result is the number of samples, 0 once the
    // segment is done, or -1 on an exception or when the decoder meets the stream end. `samples`
    // needs room for up to 2304 values.
    if (s.segmentStartPending) {
      d.Reset();
      d.framesRemaining = frameCount;
      // Cleared before the seek, so a failed seek is not retried: the end flag set below makes the
      // call return 0.
      s.segmentStartPending = 0;
      d.reader.mask = kStreamMask;
      if (s.streamFile.Seek(2 * static_cast<std::int64_t>(startWordAddr))) {
        // The seek discards the file's buffered bytes, so the bit reader has to load its first
        // word from the new position before any bits are skipped.
        d.reader.PrimingRead();
        if (startBit != 0) d.reader.Skip(startBit);
      } else {
        d.reader.endFlag = 1;
      }
    }
    if (d.framesRemaining < 1 || d.reader.endFlag) return 0;
    return DecodeSegmentFrame(samples);
  });
}

TD_API int32_t TD_CALL Quarn_DecodeABFile(const char* abPath, int16_t* samples) {
  return Guarded<int32_t>(-1, [&]() -> int32_t {
    QuarnDecoderState& s = State();
    FrameDecoder& d = s.decoder;
    if (s.abFileStartPending) {
      const std::string path = abPath ? plat::PathFromNarrow(abPath) : "";
      d.reader.mask = kStreamMask;
      // OpenStream serves as a check here, and only a negative result rejects the file. Closing
      // and reopening puts the position back at byte 0, where the A-B header lies.
      if (OpenStream(path) < 0) return -1;
      CloseStream();
      if (!s.streamFile.Open(path)) return -1;
      std::uint8_t b[18];
      // Reading exactly the header leaves the file at byte 18, the first stream word.
      if (s.streamFile.Read(b, sizeof b) < sizeof b) {
        CloseStream();
        return -1;
      }
      ABFields h = ParseABHeader(b);
      d.framesRemaining = static_cast<std::int32_t>(h.frameCount);
      // Read as signed, so a field of 0x8000 or more counts as negative and skips nothing.
      if (static_cast<std::int16_t>(h.startBit) > 0) d.reader.Skip(h.startBit);
      // Cleared only after the whole set-up succeeded, so a call that failed above starts over
      // next time.
      s.abFileStartPending = 0;
    }
    if (d.framesRemaining < 1) return 0;
    return DecodeSegmentFrame(samples);
  });
}

TD_API int32_t TD_CALL Quarn_GetABFileLength(const char* abPath) {
  return Guarded<int32_t>(-1, [&]() -> int32_t {
    // Uses a file object of its own, which leaves the shared decoder stream untouched.
    plat::File f = plat::File::Open(abPath ? plat::PathFromNarrow(abPath) : "", plat::File::Mode::kRead);
    if (!f.IsOpen()) return -1;
    std::uint8_t b[18];
    if (f.Read(b, sizeof b) < sizeof b) return -1;
    ABFields h = ParseABHeader(b);
    const double rate = RateFromCode(h.rateCode);
    // Each frame lasts 1152 samples per channel. 100 frames at 44100 Hz give 2612.2 ms, returned
    // as 2612; results beyond 32 bits are clamped.
    return TruncToInt32(static_cast<double>(h.frameCount) * 1152 / rate * 1000);
  });
}
