// WAV Dest: turns the PCM audio it receives into a RIFF WAVE byte stream
// for the file sink behind it, with a 44-byte header whose sizes it fills
// in when the stream ends.
#pragma once

#include "platform/mediagraph/dshow.h"

namespace wavdest {

mg::HRESULT CreateWavDest(const mg::IID& riid, void** ppv);

}  // namespace wavdest
