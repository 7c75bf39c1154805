// The one process-wide decoder and the steps several exports share.
#pragma once

#include <cstdint>
#include <string>

#include "frame_decoder.h"
#include "stream_file.h"

namespace quarn {

struct QuarnDecoderState {
  StreamFile streamFile;
  std::int32_t sampleRate = 0;
  std::int32_t channels = 0;
  std::int32_t bitRate = 0;  // kbit/s
  std::int16_t openResult = 0;
  std::int32_t abHeaderPresent = 0;
  std::uint16_t segmentStartPending = 1;
  std::uint16_t abFileStartPending = 1;
  FrameDecoder decoder;  // holds frames remaining and the stream mask

  QuarnDecoderState() { decoder.reader.file = &streamFile; }
};

QuarnDecoderState& State();

// Rewinds the open stream past an A-B header and resets the decoder.
std::int32_t Restart();

// 1 Layer II found, 0 none, -1 cannot open.
std::int32_t OpenStream(const std::string& path);

// 0 when closed or nothing was open.
std::int32_t CloseStream();

// Decodes the open stream into a WAV file; 0 on success.
std::int32_t WriteWav(const std::string& path);

// rateCode of an A-B header for a sample rate, and back (-1 unknown code).
std::uint16_t RateCode(std::int32_t sampleRate);
std::int32_t RateFromCode(std::uint16_t code);

// Truncation toward zero, limited to the 32-bit range.
std::int32_t TruncToInt32(double v);

}  // namespace quarn
