// The texts this library leaves in LastMessage.
#pragma once

namespace taledeck::msg {

// Set by replace_story for a story number out of range, 0 included, since 0 - 1 wraps to the
// largest unsigned value. The status is copied out before that check, so the host reads this text
// on a later call.
inline constexpr char16_t kIndexError[] = u"the index Error, must between to 1 ~ 64";
inline constexpr char16_t kFullReplace[] = u"The Space of Device is Full! Can't Replace.";
inline constexpr char16_t kIndexMissing[] = u"DelectMusic : index does not exist";
inline constexpr char16_t kFullImport[] = u"The Space of Device is Full! Can't import";
inline constexpr char16_t kDeviceError[] = u"Device Error! Please re-plugin Device";
// replace_story gives this for a null path.
inline constexpr char16_t kSourceUnreadable[] = u"Can't open the source file! Can't Replace.";
inline constexpr char16_t kCopyFailed[] = u"Can't copy the source file to the story copy! Can't import";
inline constexpr char16_t kCopyUnreadable[] = u"Can't open the story copy! Can't import";
inline constexpr char16_t kTableRefused[] = u"Can't allocate the story on Device! Can't import";
inline constexpr char16_t kDataWriteFailed[] = u"Can't write the story data to Device! Can't import";
inline constexpr char16_t kTableWriteFailed[] = u"Can't write the story table to Device!";

// Dispatch sets these when a load fails, whichever encoder was asked for; a later failure
// overwrites an earlier one.
inline constexpr char16_t kNoOrla[] = u"Can't load HalviCodec.dll";
inline constexpr char16_t kNoQuarn[] = u"Can't load HvxQuarnEnc.dll";
inline constexpr char16_t kNoBrisk[] = u"Can't load HalviCodec_Brisk.dll";

}  // namespace taledeck::msg
