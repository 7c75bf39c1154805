// ACM Wrapper: decodes compressed audio to PCM and converts PCM to the
// format asked for through the output pin's stream configuration.
#include <cstring>
#include <optional>

#include "platform/mediagraph/filter_base.h"
#include "platform/mediagraph/src/audio_decoder.h"
#include "platform/mediagraph/src/system_filters.h"

namespace mg {
namespace {

// Turns the audio arriving on one input pin into PCM on one output pin. The connected input
// decides which output formats are possible, and a format set through IAMStreamConfig is proposed
// in place of the default derived from that input. Pausing builds a decoder from the two pins'
// connected types, received data is pushed through it to the output pin, and stopping drops it.
// The input must therefore be connected before an output format is chosen, and that format can
// change only while stopped.
std::optional<PcmFormat> PcmOf(const AM_MEDIA_TYPE& mt) {
  const WAVEFORMATEX* wf = WaveFormatOf(mt);
  if (mt.majortype != MEDIATYPE_Audio || !wf || wf->wFormatTag != WAVE_FORMAT_PCM) return std::nullopt;
  PcmFormat f{wf->nChannels, wf->nSamplesPerSec, wf->wBitsPerSample};
  const WORD block = static_cast<WORD>(f.channels * ((f.bits + 7) / 8));
  // The derived fields must agree with the basic ones: 2 channels of 24 bits give a block of 2 * 3
  // = 6, which at 44100 Hz requires 264600 bytes per second.
  if (f.channels == 0 || wf->nBlockAlign != block || wf->nAvgBytesPerSec != f.rate * block) return std::nullopt;
  return f;
}

class AcmWrapper final : public BaseFilter, public IAMStreamConfig {
 public:
  AcmWrapper() : BaseFilter(CLSID_ACMWrapper) {
    in_ = AddPin(PINDIR_INPUT, u"Input");
    out_ = AddPin(PINDIR_OUTPUT, u"Output");
  }
  MG_FORWARD_IUNKNOWN(BaseFilter)

  HRESULT CheckMediaType(BasePin* pin, const AM_MEDIA_TYPE& mt) override {
    if (pin == in_) {
      const WAVEFORMATEX* wf = WaveFormatOf(mt);
      return mt.majortype == MEDIATYPE_Audio && wf && CanDecode(*wf, mt.cbFormat) ? S_OK : S_FALSE;
    }
    if (!in_->IsConnected()) return S_FALSE;
    auto f = PcmOf(mt);
    if (!f) return S_FALSE;
    const auto* wf = WaveFormatOf(in_->Type().Get());
    if (IsValidOutput(*f)) return S_OK;
    // Anything else only as the unchanged input.
    PcmFormat d = DefaultOutput(*wf);
    return f->channels == d.channels && f->rate == d.rate && f->bits == d.bits ? S_OK : S_FALSE;
  }

  HRESULT ProposeMediaType(BasePin* pin, int index, MediaType* mt) override {
    if (pin != out_ || index != 0 || !in_->IsConnected()) return S_FALSE;
    *mt = requested_ ? *requested_ : DefaultType();
    return S_OK;
  }

  void BreakConnect(BasePin* pin) override {
    // Losing only the output keeps requested_, since the wish depends on the input alone.
    if (pin != in_) return;
    requested_.reset();
    ComPtr<IPin> peer;
    // The output type was accepted against the input now going away, so the downstream connection
    // is broken as well, on both its ends.
    if (SUCCEEDED(out_->ConnectedTo(peer.Put()))) {
      peer->Disconnect();
      out_->Disconnect();
    }
  }

  HRESULT PinQueryInterface(BasePin* pin, REFIID riid, void** ppv) override {
    if (pin == out_ && riid == IID_IAMStreamConfig) return HandOut<IAMStreamConfig>(this, ppv);
    return E_NOINTERFACE;
  }

  HRESULT OnPause() override {
    // A half-connected filter may still pause; it then has no decoder, and ReceiveData refuses
    // data.
    if (!in_->IsConnected() || !out_->IsConnected()) return S_OK;
    const AM_MEDIA_TYPE& in = in_->Type().Get();
    auto out = PcmOf(out_->Type().Get());
    if (!out) return VFW_E_INVALIDMEDIATYPE;
    return CreateAudioDecoder(*WaveFormatOf(in), in.cbFormat, *out, &decoder_);
  }

  void OnStop() override { decoder_.reset(); }

  HRESULT ReceiveData(BasePin*, const BYTE* data, LONG length) override {
    if (!decoder_) return VFW_E_NOT_CONNECTED;
    return decoder_->Push(data, static_cast<std::size_t>(length), deliver_);
  }

  HRESULT ReceiveEndOfStream(BasePin*) override {
    if (!decoder_) return VFW_E_NOT_CONNECTED;
    // Finish comes first so that anything it still delivers reaches the peer before the end of the
    // stream; if it fails, no end is sent.
    HRESULT hr = decoder_->Finish(deliver_);
    if (FAILED(hr)) return hr;
    return out_->DeliverEndOfStream();
  }

  // IAMStreamConfig
  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override {
    if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!in_->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (!pmt) {
      requested_.reset();
      return S_OK;
    }
    // Compared with S_OK because a refusal is S_FALSE, which SUCCEEDED would let through.
    if (CheckMediaType(out_, *pmt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    ComPtr<IPin> peer;
    if (SUCCEEDED(out_->ConnectedTo(peer.Put()))) {
      // Connected already: the downstream pin must take the new format,
      // then the connection is made again with it.
      if (peer->QueryAccept(pmt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
      // Copied before disconnecting, so the previous format is at hand if the new connection
      // fails; requested_ then stays as it was.
      MediaType old = out_->Type();
      peer->Disconnect();
      out_->Disconnect();
      HRESULT hr = out_->Connect(peer.Get(), pmt);
      if (FAILED(hr)) {
        out_->Connect(peer.Get(), &old.Get());
        return hr;
      }
    }
    requested_ = MediaType(*pmt);
    return S_OK;
  }

  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override {
    if (!ppmt) return E_POINTER;
    *ppmt = nullptr;
    if (!in_->IsConnected()) return VFW_E_NOT_CONNECTED;
    MediaType current = out_->IsConnected() ? out_->Type() : requested_ ? *requested_ : DefaultType();
    *ppmt = CreateMediaType(&current.Get());
    return *ppmt ? S_OK : E_OUTOFMEMORY;
  }

 private:
  MediaType DefaultType() const {
    PcmFormat d = DefaultOutput(*WaveFormatOf(in_->Type().Get()));
    return PcmMediaType(d.channels, d.rate, d.bits);
  }

  BasePin* in_;
  BasePin* out_;
  std::optional<MediaType> requested_;
  std::unique_ptr<AudioDecoder> decoder_;
  // Captures this, not out_, which the constructor body has yet to set when this initializer runs.
  const PcmSink deliver_ = [this](const BYTE* data, std::size_t n) { return out_->Deliver(data, n); };
};

}  // namespace

HRESULT CreateAcmWrapper(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  return QueryAndRelease(static_cast<BaseFilter*>(new AcmWrapper), riid, ppv);
}

}  // namespace mg
