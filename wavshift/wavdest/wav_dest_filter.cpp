/*
 * Passes PCM through unchanged behind a provisional header and corrects that header when the
 * stream ends. Start delivers the header before the first data, ReceiveData counts the bytes sent
 * on, and ReceiveEndOfStream uses that count to overwrite the header through the sink's IStream.
 * OnPause clears the count and the started flag, so a further run begins with a new header.
 */
#include "wavshift/wavdest/wav_dest_filter.h"

#include "platform/mediagraph/filter_base.h"
#include "wavshift/wavdest/wave_header.h"

namespace wavdest {
namespace {

using namespace mg;

class WavDest final : public BaseFilter {
 public:
  WavDest() : BaseFilter(CLSID_WavDest) {
    in_ = AddPin(PINDIR_INPUT, MG_TEXT("In"));
    out_ = AddPin(PINDIR_OUTPUT, MG_TEXT("Out"));
  }

  HRESULT CheckMediaType(BasePin* pin, const AM_MEDIA_TYPE& mt) override {
    if (pin == in_) {
      const WAVEFORMATEX* wf = WaveFormatOf(mt);
      return mt.majortype == MEDIATYPE_Audio && wf && wf->wFormatTag == WAVE_FORMAT_PCM && wf->nChannels > 0 &&
                     wf->nBlockAlign > 0
                 ? S_OK
                 : S_FALSE;
    }
    // A null subtype is accepted as one left open by the other side.
    return mt.majortype == MEDIATYPE_Stream && (mt.subtype == MEDIASUBTYPE_WAVE || mt.subtype == GUID_NULL) ? S_OK
                                                                                                             : S_FALSE;
  }

  HRESULT ProposeMediaType(BasePin* pin, int index, MediaType* mt) override {
    if (pin != out_ || index != 0) return S_FALSE;
    mt->Get().majortype = MEDIATYPE_Stream;
    mt->Get().subtype = MEDIASUBTYPE_WAVE;
    mt->Get().lSampleSize = 1;
    return S_OK;
  }

  HRESULT CompleteConnect(BasePin* pin, IPin* peer) override {
    // The header is filled in through the sink's positioned writes.
    if (pin != out_) return S_OK;
    // Only tests that the sink offers IStream; the pointer is released on return and
    // ReceiveEndOfStream asks for it again. A failure here refuses the connection early instead of
    // at the end of the stream.
    ComPtr<IStream> stream;
    return peer->QueryInterface(IID_IStream, stream.PutVoid());
  }

  HRESULT OnPause() override {
    dataBytes_ = 0;
    started_ = false;
    return S_OK;
  }

  HRESULT ReceiveData(BasePin*, const BYTE* data, LONG length) override {
    HRESULT hr = Start();
    if (FAILED(hr)) return hr;
    // A stream the header cannot state ends the run in an error: the file
    // writer then leaves no file.
    if (!plat::wav::HeaderCanState(dataBytes_ + static_cast<std::uint64_t>(length)))
      return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    hr = out_->Deliver(data, static_cast<std::size_t>(length));
    // Counted after a successful delivery, so the header never claims refused data.
    if (SUCCEEDED(hr)) dataBytes_ += static_cast<std::uint64_t>(length);
    return hr;
  }

  HRESULT ReceiveEndOfStream(BasePin*) override {
    // Needed for a stream without samples too, which then becomes a header with a data size of 0.
    HRESULT hr = Start();
    if (FAILED(hr)) return hr;
    // RIFF chunks are padded to an even length. With 8001 bytes a zero byte follows, but
    // dataBytes_ stays 8001 because the data size excludes the pad.
    if (dataBytes_ & 1) {
      const BYTE pad = 0;
      hr = out_->Deliver(&pad, 1);
      if (FAILED(hr)) return hr;
    }
    ComPtr<IPin> peer;
    ComPtr<IStream> stream;
    if (FAILED(out_->ConnectedTo(peer.Put())) || FAILED(peer->QueryInterface(IID_IStream, stream.PutVoid())))
      return VFW_E_NOT_CONNECTED;
    auto header = WaveHeader(*WaveFormatOf(in_->Type().Get()), dataBytes_);
    if (!header) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    // The final header has the same length as the provisional one, so it replaces exactly those
    // bytes. The position then returns to the end, and the end of stream goes out only once the
    // header is complete.
    hr = SeekStream(stream.Get(), 0, STREAM_SEEK_SET);
    if (SUCCEEDED(hr)) hr = stream->Write(header->data(), static_cast<ULONG>(header->size()), nullptr);
    if (SUCCEEDED(hr)) hr = SeekStream(stream.Get(), 0, STREAM_SEEK_END);
    if (FAILED(hr)) return hr;
    return out_->DeliverEndOfStream();
  }

 private:
  // The header's place, written before the first data.
  HRESULT Start() {
    if (started_) return S_OK;
    // Set before the delivery, so a header that fails to go out is not sent again in the same run.
    started_ = true;
    auto header = WaveHeader(*WaveFormatOf(in_->Type().Get()), 0);
    return out_->Deliver(header->data(), header->size());
  }

  BasePin* in_;
  BasePin* out_;
  // 64 bits wide, so the sum cannot wrap before HeaderCanState compares it with what the header
  // can hold.
  std::uint64_t dataBytes_ = 0;
  bool started_ = false;
};

}  // namespace

HRESULT CreateWavDest(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  auto* f = static_cast<BaseFilter*>(new WavDest);
  HRESULT hr = f->QueryInterface(riid, ppv);
  // Leaves the caller's reference as the only one, or frees the filter if the query failed.
  f->Release();
  return hr;
}

}  // namespace wavdest
