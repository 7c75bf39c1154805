// Any bytes as an ORLA file: decoding must end, stay in bounds and give
// whole frames of samples with their two lowest bits clear.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "halvicodec/byte_output.h"
#include "halvicodec/call_state.h"
#include "halvicodec/drivers.h"
#include "halvicodec/frame_codec.h"
#include "halvicodec/orla_codec.h"
#include "halvicodec/orla_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  const auto length = static_cast<std::int64_t>(input.size());
  const orla::HeaderInfo header = orla::ParseHeader(input.data(), length);
  if (header.status != orla::HeaderStatus::kOk) return 0;

  orla::CallState state;
  orla::ByteOutput out;
  orla::DecodeSegments(state, orla::MakeTransformFrameCodec, header, input.data(), length, out);

  const auto& bytes = out.Bytes();
  const std::size_t frameBytes = 2 * static_cast<std::size_t>(orla::ModeForRate(header.SampleRate()).frameLength);
  if (bytes.size() % frameBytes != 0) std::abort();
  // One test for all samples: a branch per sample was a tenth of each run.
  std::uint8_t low = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) low |= bytes[i];
  if (low & 3) std::abort();
  return 0;
}
