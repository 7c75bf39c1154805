/*
 * Converts a sound file by calling one of three encoders, each found in a library of its own.
 * ConvertWav resets the status texts and runs Dispatch, which unloads what the previous call left,
 * loads all three libraries and only then picks an encoder by type. The slots persist between
 * calls, while StepName and LastMessage record how far a call came and what failed. Integer-like
 * exceptions end as text in LastMessage and a false result.
 */
#include "taledeck/codec_dispatch.h"

#include <array>
#include <new>
#include <optional>
#include <utility>

#include "platform/export.h"
#include "platform/text.h"
#include "taledeck/messages.h"
#include "taledeck/status_text.h"

namespace taledeck {
namespace {

using OrlaEncoderFn = std::int32_t(TD_CALL*)(const char*, const char*, std::int32_t*, std::int32_t, std::uint32_t);
using QuarnEncodeFn = std::int32_t(TD_CALL*)(const char*, const char*, std::int32_t, std::int32_t);
using BriskEncoderFn = std::int32_t(TD_CALL*)(const char*, const char*, std::int32_t, std::int32_t);

// Indexes both kSlotLibraries and Slots(), so the rows must keep this order.
enum Slot { kOrla, kQuarn, kBrisk };

struct SlotLibrary {
  const char* library;
  const char* entry;
  const char16_t* step;
  const char16_t* loadFailure;
};

constexpr std::array<SlotLibrary, 3> kSlotLibraries = {{
    {"HalviCodec.dll", "ORLAencoder", u"LoadHalviCodecModule", msg::kNoOrla},
    {"HvxQuarnEnc.dll", "HvxQuarnEncode", u"LoadQuarnModule", msg::kNoQuarn},
    {"HalviCodec_Brisk.dll", "HalviWAVEncoder", u"LoadBriskModule", msg::kNoBrisk},
}};

// Any address inside this library: the codec libraries are searched beside it.
const char kModuleAnchor = 0;

// The slots are never destroyed: the libraries stay loaded until the next
// call, and unloading this library frees none of them.
std::array<CodecSlot, 3>& Slots() {
  alignas(std::array<CodecSlot, 3>) static unsigned char storage[sizeof(std::array<CodecSlot, 3>)];
  static std::array<CodecSlot, 3>* slots = ::new (storage) std::array<CodecSlot, 3>();
  return *slots;
}

// A narrow path for the encoders; null stays null.
struct NarrowPath {
  std::optional<std::string> text;
  const char* get() const { return text ? text->c_str() : nullptr; }
};

NarrowPath ToNarrow(const TDWCHAR* wide) {
  if (!wide) return {};
  return {plat::WideToNarrow(plat::WideFromPtr(wide))};
}

// Null when the library or its symbol was not found. Fn must match the encoder's real signature,
// as the cast checks nothing.
template <typename Fn>
Fn Entry(Slot slot) {
  return reinterpret_cast<Fn>(Slots()[slot].entry);
}

// A thrown 7 adds " ex=7" to whatever message is already there.
template <typename T>
void AppendException(T value) {
  const std::string digits = std::to_string(value);
  LastMessage() += u" ex=" + std::u16string(digits.begin(), digits.end());
}

bool Dispatch(const TDWCHAR* source, const TDWCHAR* destination, std::int32_t type, std::int32_t rate) {
  auto& slots = Slots();
  // All are freed before the first load, so that no reference held here keeps an old copy alive;
  // clearing the entry leaves no pointer into an unloaded library.
  for (Slot s : {kQuarn, kBrisk, kOrla}) {
    slots[s].module.Free();
    slots[s].entry = nullptr;
  }
  // A failed load does not stop the call: a type whose library is present still converts, though
  // LastMessage then names the last one that failed.
  for (Slot s : {kOrla, kQuarn, kBrisk}) {
    StepName() = kSlotLibraries[s].step;
    slots[s].module = plat::Module::LoadByName(kSlotLibraries[s].library, &kModuleAnchor);
    if (slots[s].module)
      slots[s].entry = slots[s].module.Symbol(kSlotLibraries[s].entry);
    else
      LastMessage() = kSlotLibraries[s].loadFailure;
  }

  // These own the text that the encoders read, so they must outlive the call.
  const NarrowPath from = ToNarrow(source);
  const NarrowPath to = ToNarrow(destination);
  StepName() = u"Init conversion";
  // The encoders differ on success: nonzero for types 0 and 2, zero for type 1. Rate 24 reaches
  // type 0 as code 34 and type 1 as 24; type 2 ignores it.
  switch (type) {
    case 0:
      if (auto encode = Entry<OrlaEncoderFn>(kOrla)) {
        std::int32_t outFileSize = 1;
        return encode(from.get(), to.get(), &outFileSize, OrlaCodecCode(rate), 1) != 0;
      }
      return false;
    case 1:
      if (auto encode = Entry<QuarnEncodeFn>(kQuarn)) return encode(from.get(), to.get(), rate, 1) == 0;
      return false;
    case 2:
      if (auto encode = Entry<BriskEncoderFn>(kBrisk)) return encode(from.get(), to.get(), 5, 1) != 0;
      return false;
    default:
      return false;
  }
}

}  // namespace

std::int32_t OrlaCodecCode(std::int32_t rate) {
  switch (rate) {
    case 20: return 33;
    case 24: return 34;
    case 28: return 35;
    case 32: return 36;
    default: return 32;
  }
}

bool ConvertWav(const TDWCHAR* source, const TDWCHAR* destination, std::int32_t type, std::int32_t rate) {
  LastMessage().clear();
  StepName() = u"Unload dll ...";
  // StepName keeps the step reached, and exceptions of types not listed here pass on to the
  // caller.
  try {
    return Dispatch(source, destination, type, rate);
  } catch (int e) {
    AppendException(e);
  } catch (unsigned e) {
    AppendException(e);
  } catch (long e) {
    AppendException(e);
  } catch (unsigned long e) {
    AppendException(e);
  } catch (long long e) {
    AppendException(e);
  } catch (unsigned long long e) {
    AppendException(e);
  } catch (short e) {
    AppendException(e);
  } catch (unsigned short e) {
    AppendException(e);
  } catch (signed char e) {
    AppendException(int{e});
  } catch (unsigned char e) {
    AppendException(int{e});
  } catch (char e) {
    AppendException(int{e});
  } catch (wchar_t e) {
    AppendException(static_cast<long long>(e));
  } catch (char16_t e) {
    AppendException(int{e});
  } catch (char32_t e) {
    AppendException(static_cast<unsigned long>(e));
  } catch (bool e) {
    AppendException(int{e});
  }
  return false;
}

}  // namespace taledeck
