/*
 * Forwards both entry points to the driver calls, with the transform coder and the one global
 * state. Calls share that state without a lock, so they must not overlap.
 */
#include "halvicodec.h"

#include "drivers.h"

// No exception may leave the library: any failure is a refusal.

TD_API std::int32_t TD_CALL ORLAencoder(const char* sourcePath, const char* destinationPath, std::int32_t* outFileSize,
                                        std::int32_t codecCode, std::uint32_t options) {
  try {
    return orla::EncoderCall(orla::GlobalState(), orla::MakeTransformFrameCodec, sourcePath, destinationPath,
                             outFileSize, codecCode, options);
  } catch (...) {
    // The guard inside EncoderCall already clears the lists while unwinding; this also covers a
    // throw before it exists.
    orla::GlobalState().ClearLists();
    return 0;
  }
}

TD_API std::int32_t TD_CALL ORLAdecoder(const char* sourcePath, const char* destinationPath, std::int32_t* outFileSize) {
  try {
    return orla::DecoderCall(orla::GlobalState(), orla::MakeTransformFrameCodec, sourcePath, destinationPath,
                             outFileSize);
  } catch (...) {
    orla::GlobalState().ClearLists();
    return 0;
  }
}
