// Decoding of the compressed WAVE formats into PCM (libavcodec) and
// conversion to a requested PCM format (libswresample).
#pragma once

#include <functional>
#include <memory>

#include "platform/mediagraph/dshow.h"

namespace mg {

// The PCM format that comes out of a decoder.
struct PcmFormat {
  WORD channels = 0;
  DWORD rate = 0;
  WORD bits = 0;  // 8, 16, 24 or 32
};

// Takes decoded PCM piece by piece, so that no more than a bounded piece
// is held however far the rate is raised.
using PcmSink = std::function<HRESULT(const BYTE* data, std::size_t n)>;

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  // Hands the PCM of the next input bytes to `out`.
  virtual HRESULT Push(const BYTE* data, std::size_t n, const PcmSink& out) = 0;
  // Hands over what is still held back at the end of the stream.
  virtual HRESULT Finish(const PcmSink& out) = 0;
};

// True when the wave format (its tag, or an extensible sub-format) can be
// decoded.
bool CanDecode(const WAVEFORMATEX& wf, std::size_t formatBytes);
// The output when nobody asks for one: PCM unchanged, anything else 16-bit
// PCM at its own rate and channel count.
PcmFormat DefaultOutput(const WAVEFORMATEX& wf);
bool IsValidOutput(const PcmFormat& f);
HRESULT CreateAudioDecoder(const WAVEFORMATEX& wf, std::size_t formatBytes, const PcmFormat& out,
                           std::unique_ptr<AudioDecoder>* decoder);

}  // namespace mg
