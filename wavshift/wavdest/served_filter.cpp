// What the WAV Dest module serves: the filter class and its registration.
#include "platform/mediagraph/class_server.h"
#include "wavshift/wavdest/wav_dest_filter.h"

namespace mg {
namespace {

const ServedPin kPins[] = {
    {false, &MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
    {true, &MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE},
};

}  // namespace

// Never picked by intelligent connection: the conversion adds it by name.
const ServedFilter kServedFilter = {&CLSID_WavDest, MG_TEXT("WAV Dest"), &wavdest::CreateWavDest, 0x00200000,
                                    kPins, 2};

}  // namespace mg
