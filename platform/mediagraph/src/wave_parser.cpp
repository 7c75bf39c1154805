// WAV Parser: finds the format and the sound data of a RIFF WAVE byte
// stream and delivers the data as audio of that format.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/mediagraph/filter_base.h"
#include "platform/mediagraph/src/system_filters.h"
#include "platform/wav.h"

namespace mg {
namespace {

constexpr LONG kChunkLimit = 1 << 16;   // the largest format chunk read
constexpr LONG kDeliverBytes = 1 << 16;  // data per delivery

// What ReadLayout learns about a file. Offsets count from the start of the file, and dataSize
// never reaches beyond its end.
struct WaveLayout {
  std::vector<BYTE> format;  // a WAVEFORMATEX and its extra bytes
  LONGLONG dataStart = 0;
  LONGLONG dataSize = 0;
};

// Walks the chunks (in any order, odd sizes padded); a data size beyond the
// end of the file is cut to what the file holds.
HRESULT ReadLayout(IAsyncReader* reader, WaveLayout* out) {
  LONGLONG total = 0, available = 0;
  HRESULT hr = reader->Length(&total, &available);
  if (FAILED(hr)) return hr;
  BYTE head[plat::wav::kRiffHeadSize];
  if (total < 12 || reader->SyncRead(0, 12, head) != S_OK || !plat::wav::IsRiffWave(head))
    return VFW_E_INVALID_FILE_FORMAT;
  bool haveFormat = false, haveData = false;
  plat::wav::ChunkWalker walker(plat::wav::kRiffHeadSize, total, plat::wav::ChunkPadding::kEven);
  auto readAt = [&](std::int64_t at, std::uint8_t* ch) { return reader->SyncRead(at, 8, ch) == S_OK; };
  plat::wav::ChunkHead chunk;
  // Stops as soon as both chunks are found, so what follows them is not read. Later duplicates of
  // either chunk are ignored.
  while (!(haveFormat && haveData) && walker.Next(readAt, chunk) == plat::wav::ChunkWalker::Step::kChunk) {
    const LONGLONG size = chunk.size;
    const LONGLONG body = chunk.body;
    if (chunk.Is("fmt ") && !haveFormat) {
      // A plain PCM format chunk may be 16 bytes, without the cbSize field. Unlike the data chunk,
      // a cut format chunk is refused.
      if (size < 16 || body + size > total) return VFW_E_INVALID_FILE_FORMAT;
      LONG n = static_cast<LONG>(std::min<LONGLONG>(size, kChunkLimit));
      // At least a whole WAVEFORMATEX is allocated and zeroed, so cbSize exists even for a 16-byte
      // chunk and becomes 0. A 40-byte chunk gives 40 - 18 = 22, and the limit of 65536 gives
      // 65518, which still fits a WORD.
      std::vector<BYTE> fmt(static_cast<std::size_t>(std::max<LONG>(n, sizeof(WAVEFORMATEX))), 0);
      if (reader->SyncRead(body, n, fmt.data()) != S_OK) return VFW_E_INVALID_FILE_FORMAT;
      auto* wf = reinterpret_cast<WAVEFORMATEX*>(fmt.data());
      // The extra bytes are what the chunk holds, whatever cbSize claims.
      wf->cbSize = static_cast<WORD>(fmt.size() - sizeof(WAVEFORMATEX));
      out->format = std::move(fmt);
      haveFormat = true;
    } else if (chunk.Is("data") && !haveData) {
      out->dataStart = body;
      out->dataSize = chunk.SizeWithin(total);
      haveData = true;
      if (body + size > total) break;  // nothing can follow a cut data chunk
    }
  }
  if (!haveFormat || !haveData) return VFW_E_INVALID_FILE_FORMAT;
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(out->format.data());
  // Pump divides by nBlockAlign, so a zero must not get past this point.
  if (wf->nChannels == 0 || wf->nSamplesPerSec == 0 || wf->nBlockAlign == 0) return VFW_E_INVALID_FILE_FORMAT;
  // OutputType reads SubFormat, which lies beyond the plain WAVEFORMATEX.
  if (wf->wFormatTag == WAVE_FORMAT_EXTENSIBLE && out->format.size() < sizeof(WAVEFORMATEXTENSIBLE))
    return VFW_E_INVALID_FILE_FORMAT;
  return S_OK;
}

// Connecting the input reads the layout of the file, and only then can the output offer a type.
// Pump later pulls the data through reader_ and pushes it downstream on the caller's thread.
class WaveParser final : public BaseFilter, public IMediaPump {
 public:
  WaveParser() : BaseFilter(CLSID_WaveParser) {
    in_ = AddPin(PINDIR_INPUT, u"input pin");
    out_ = AddPin(PINDIR_OUTPUT, u"output");
  }
  MG_FORWARD_IUNKNOWN(BaseFilter)

  HRESULT QueryOwnInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMediaPump) return HandOut<IMediaPump>(this, ppv);
    return E_NOINTERFACE;
  }

  HRESULT CheckMediaType(BasePin* pin, const AM_MEDIA_TYPE& mt) override {
    if (pin == in_) return mt.majortype == MEDIATYPE_Stream && mt.subtype == MEDIASUBTYPE_WAVE ? S_OK : S_FALSE;
    // Until the input is connected there is no format to compare with, so the output accepts
    // nothing.
    if (!reader_) return S_FALSE;
    MediaType mine = OutputType();
    const auto& a = mine.Get();
    // The sizes are compared before the bytes, so memcmp runs only over blocks of equal length.
    return mt.majortype == a.majortype && mt.subtype == a.subtype && mt.formattype == a.formattype &&
                   mt.cbFormat == a.cbFormat && std::memcmp(mt.pbFormat, a.pbFormat, a.cbFormat) == 0
               ? S_OK
               : S_FALSE;
  }

  HRESULT ProposeMediaType(BasePin* pin, int index, MediaType* mt) override {
    // There is a single type to offer, at index 0. S_FALSE tells the caller that there are no
    // more.
    if (pin != out_ || index != 0 || !reader_) return S_FALSE;
    *mt = OutputType();
    return S_OK;
  }

  HRESULT CompleteConnect(BasePin* pin, IPin* peer) override {
    if (pin != in_) return S_OK;
    ComPtr<IAsyncReader> reader;
    if (FAILED(peer->QueryInterface(IID_IAsyncReader, reader.PutVoid()))) return E_NOINTERFACE;
    WaveLayout layout;
    HRESULT hr = ReadLayout(reader.Get(), &layout);
    if (FAILED(hr)) return hr;
    // Stored only after the layout has been read in full, so a refused file leaves the members
    // untouched.
    layout_ = std::move(layout);
    // Detach passes the reference to the raw member. BreakConnect or the destructor releases it.
    reader_ = reader.Detach();
    return S_OK;
  }

  // The output's type came from the file behind the input, so losing the input also ends the
  // downstream connection. Both of its ends are disconnected.
  void BreakConnect(BasePin* pin) override {
    if (pin != in_ || !reader_) return;
    reader_->Release();
    reader_ = nullptr;
    ComPtr<IPin> peer;
    if (SUCCEEDED(out_->ConnectedTo(peer.Put()))) {
      peer->Disconnect();
      out_->Disconnect();
    }
  }

  HRESULT Pump() override {
    // A parser without a source or a receiver has nothing to do, and this does not count as a
    // failed run.
    if (!reader_ || !out_->IsConnected()) return S_OK;
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(layout_.format.data());
    const LONG block = wf->nBlockAlign;
    // Rounds the delivery down to whole blocks, so that no frame is split between two of them: a
    // block of 6 gives 65536 / 6 = 10922 blocks, or 65532 bytes.
    const LONG chunk = std::max<LONG>(block, kDeliverBytes / block * block);
    std::vector<BYTE> buf(static_cast<std::size_t>(chunk));
    LONGLONG pos = layout_.dataStart, end = layout_.dataStart + layout_.dataSize;
    while (pos < end) {
      // Checked before each read, because a call made during the last delivery may have stopped
      // the filter. The end of the stream is not announced then.
      if (State() == State_Stopped) return S_OK;
      LONG n = static_cast<LONG>(std::min<LONGLONG>(chunk, end - pos));
      HRESULT hr = reader_->SyncRead(pos, n, buf.data());
      if (FAILED(hr)) return hr;
      // SyncRead reports a short read as S_FALSE, which FAILED does not catch. It becomes an error
      // here, so that a partly filled buffer is not delivered.
      if (hr != S_OK) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
      hr = out_->Deliver(buf.data(), static_cast<std::size_t>(n));
      if (FAILED(hr)) return hr;
      pos += n;
    }
    // Sent only after all the data. An empty data chunk skips the loop and comes straight here.
    return out_->DeliverEndOfStream();
  }

  ~WaveParser() {
    if (reader_) reader_->Release();
  }

 private:
  MediaType OutputType() const {
    MediaType t;
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(layout_.format.data());
    WORD tag = wf->wFormatTag;
    // An extensible format names its real encoding in SubFormat, so the subtype is derived from
    // that. The format block itself is passed on unchanged, with the extensible tag.
    if (tag == WAVE_FORMAT_EXTENSIBLE)
      tag = FormatTagOfSubtype(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wf)->SubFormat);
    auto& mt = t.Get();
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = AudioSubtype(tag);
    mt.bFixedSizeSamples = 1;
    mt.lSampleSize = wf->nBlockAlign;
    mt.formattype = FORMAT_WaveFormatEx;
    t.SetFormat(layout_.format.data(), layout_.format.size());
    return t;
  }

  BasePin* in_;
  BasePin* out_;
  IAsyncReader* reader_ = nullptr;  // the source pin's reader while connected
  WaveLayout layout_;
};

}  // namespace

HRESULT CreateWaveParser(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  return QueryAndRelease(static_cast<BaseFilter*>(new WaveParser), riid, ppv);
}

}  // namespace mg
