#include "halvicodec.h"

#include "drivers.h"
#include "platform/text.h"

// No exception may leave the library: any failure is a refusal. Paths come
// in the ANSI code page and are opened in the platform's own form.

TD_API std::int32_t TD_CALL ORLAencoder(const char* sourcePath, const char* destinationPath, std::int32_t* outFileSize,
                                        std::int32_t codecCode, std::uint32_t options) {
  try {
    const plat::NarrowPathArg source(sourcePath), destination(destinationPath);
    return orla::EncoderCall(orla::GlobalState(), orla::MakeTransformFrameCodec, source.get(), destination.get(),
                             outFileSize, codecCode, options);
  } catch (...) {
    orla::GlobalState().ClearLists();
    return 0;
  }
}

TD_API std::int32_t TD_CALL ORLAdecoder(const char* sourcePath, const char* destinationPath, std::int32_t* outFileSize) {
  try {
    const plat::NarrowPathArg source(sourcePath), destination(destinationPath);
    return orla::DecoderCall(orla::GlobalState(), orla::MakeTransformFrameCodec, source.get(), destination.get(),
                             outFileSize);
  } catch (...) {
    orla::GlobalState().ClearLists();
    return 0;
  }
}
