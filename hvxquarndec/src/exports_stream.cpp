// Opening, probing and whole-stream conversion.
#include "hvxquarndec.h"

#include <string>

#include "decoder_state.h"
#include "guard.h"
#include "numeric.h"
#include "platform/text.h"
#include "wav_output.h"

using namespace quarn;

namespace {

// Paths come in the ANSI code page; the stream opens the platform's form.
std::string PathOf(const char* path) { return path ? plat::PathFromNarrow(path) : std::string(); }

}  // namespace

TD_API int32_t TD_CALL Quarn_OpenAudioFile(const char* path) {
  return Guarded<int32_t>(-1, [&] { return OpenStream(PathOf(path)); });
}

TD_API void TD_CALL Quarn_GetWaveFormat(int32_t* sampleRate, int32_t* pcmBitRate, uint16_t* bitsPerSample,
                                        int32_t* channels) {
  const QuarnDecoderState& s = State();
  if (sampleRate) *sampleRate = s.sampleRate;
  // Bits per second of the decoded PCM, not of the compressed stream: 44100 Hz stereo gives 16 *
  // 44100 * 2 = 1411200.
  if (pcmBitRate) *pcmBitRate = 16 * s.sampleRate * s.channels;
  if (bitsPerSample) *bitsPerSample = 16;
  if (channels) *channels = s.channels;
}

TD_API void TD_CALL Quarn_GetMRCFormat(int32_t* sampleRate, int32_t* bitRateKbps, int32_t* channels) {
  const QuarnDecoderState& s = State();
  if (sampleRate) *sampleRate = s.sampleRate;
  if (bitRateKbps) *bitRateKbps = s.bitRate;
  if (channels) *channels = s.channels;
}

TD_API int32_t TD_CALL Quarn_CloseAudioFile(void) {
  return Guarded<int32_t>(-1, [] { return CloseStream(); });
}

TD_API int32_t TD_CALL Quarn_RestartDecode(void) {
  return Guarded<int32_t>(0, [] { return Restart(); });
}

TD_API int32_t TD_CALL Quarn_TransferToWavFile(const char* wavPath, int32_t descramble) {
  return Guarded<int32_t>(-1, [&]() -> int32_t {
    QuarnDecoderState& s = State();
    // A zero mask leaves the stream words unchanged by the XOR. The setting is made before the
    // open check, so it stays in the shared reader even when no stream is open.
    s.decoder.reader.mask = descramble ? kStreamMask : 0;
    if (!s.streamFile.IsOpen()) return 0;
    return WriteWav(PathOf(wavPath));
  });
}

TD_API int32_t TD_CALL Quarn_GetMRCLength(void) {
  return Guarded<int32_t>(0, [] {
    QuarnDecoderState& s = State();
    // Counting has to begin at the first frame. The walk below parses frames without synthesis and
    // leaves the reader where it stopped, so a later decode needs a restart.
    Restart();
    double frames = 0;
    while (s.decoder.Walk()) frames += 1;
    // Keeps the division below from running with a zero rate. At 48000 Hz each frame adds 24 ms,
    // so 1000 frames return 24000.
    if (s.sampleRate <= 0) return 0;
    return TruncToInt32(frames * 1152 / s.sampleRate * 1000);
  });
}

TD_API int32_t TD_CALL HvxQuarnDec(const char* mrcPath, const char* wavPath, int32_t descramble) {
  return Guarded<int32_t>(-1, [&]() -> int32_t {
    QuarnDecoderState& s = State();
    s.decoder.reader.mask = descramble ? kStreamMask : 0;
    int32_t opened = OpenStream(PathOf(mrcPath));
    if (opened < 0) return -1;
    if (opened == 0) {
      CloseStream();
      return 0;
    }
    int32_t written = Quarn_TransferToWavFile(wavPath, descramble);
    CloseStream();
    // WriteWav's 0 for success becomes 1 here, because this export already uses 0 for a file whose
    // opening returned 0.
    return written == 0 ? 1 : -1;
  });
}

TD_API int32_t TD_CALL IsQuarnBitstream(const char* path) {
  return Guarded<int32_t>(0, [&] {
    int32_t opened = OpenStream(PathOf(path));
    // Closes whatever the outcome, and the decoder state is shared, so a probe leaves no stream
    // open for the other exports.
    CloseStream();
    return opened == 1 ? 1 : 0;
  });
}
