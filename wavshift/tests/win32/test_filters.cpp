/*
 * Feeds a graph from a byte vector and records what arrives at its far end. Run starts a thread
 * that cuts the vector into samples, and Stop joins it. In the sink, pin deliveries and IStream
 * writes share Put and one position, so a seek back to the start overwrites earlier bytes instead
 * of appending.
 */
#include "test_filters.h"

#include <algorithm>
#include <cstring>

namespace wavshift_test {

// Class identifiers of the test filters; nothing registers them.
const CLSID kPcmSourceClsid = {0x7D3E2A10, 0x51C4, 0x4B8E, {0x9A, 0x61, 0x2F, 0x0C, 0x44, 0x8B, 0x13, 0x01}};
const CLSID kStreamSinkClsid = {0x7D3E2A10, 0x51C4, 0x4B8E, {0x9A, 0x61, 0x2F, 0x0C, 0x44, 0x8B, 0x13, 0x02}};

PcmSource::PcmSource(const mg::MediaType& type, std::vector<std::uint8_t> bytes, std::size_t chunk)
    : BaseFilter(kPcmSourceClsid), type_(type), bytes_(std::move(bytes)), chunk_(chunk) {
  out_ = AddPin(PINDIR_OUTPUT, L"Out");
}

PcmSource::~PcmSource() {
  if (thread_.joinable()) thread_.join();
}

HRESULT PcmSource::Run(REFERENCE_TIME start) {
  HRESULT hr = BaseFilter::Run(start);
  // The thread stays joinable until Stop joins it, so a repeated Run starts no second push.
  if (SUCCEEDED(hr) && !thread_.joinable()) thread_ = std::thread([this] { Push(); });
  return hr;
}

HRESULT PcmSource::Stop() {
  HRESULT hr = BaseFilter::Stop();  // a delivery waiting for a buffer gives up
  // Joined only after the base has stopped, as a push still blocked in Deliver could hold the join
  // forever.
  if (thread_.joinable()) thread_.join();
  return hr;
}

void PcmSource::Push() {
  // 8001 bytes in chunks of 1000 give eight full samples and one of a single byte; an empty vector
  // gives just the end of stream. chunk_ must be positive, or the loop cannot advance.
  for (std::size_t at = 0; at < bytes_.size(); at += chunk_) {
    last_ = out_->Deliver(bytes_.data() + at, std::min(chunk_, bytes_.size() - at));
    if (last_ != S_OK) return;  // no end of stream after a refused sample
  }
  out_->DeliverEndOfStream();
}

HRESULT PcmSource::CheckMediaType(mg::BasePin*, const AM_MEDIA_TYPE& mt) {
  return mt.majortype == MEDIATYPE_Audio && mt.subtype == MEDIASUBTYPE_PCM ? S_OK : S_FALSE;
}

HRESULT PcmSource::ProposeMediaType(mg::BasePin*, int index, mg::MediaType* mt) {
  if (index != 0) return S_FALSE;
  *mt = type_;
  return S_OK;
}

StreamSink::StreamSink() : BaseFilter(kStreamSinkClsid) { AddPin(PINDIR_INPUT, L"In"); }

HRESULT StreamSink::QueryOwnInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMFilterMiscFlags) return mg::HandOut<IAMFilterMiscFlags>(this, ppv);
  return E_NOINTERFACE;
}

HRESULT StreamSink::OnPause() {
  bytes_.clear();
  position_ = 0;
  ended_ = false;
  rewrites_ = 0;
  return S_OK;
}

HRESULT StreamSink::CheckMediaType(mg::BasePin*, const AM_MEDIA_TYPE& mt) {
  return mt.majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

HRESULT StreamSink::PinQueryInterface(mg::BasePin*, REFIID riid, void** ppv) {
  if (riid == IID_IStream) return mg::HandOut<IStream>(this, ppv);
  return E_NOINTERFACE;
}

HRESULT StreamSink::Put(const void* data, std::size_t length) {
  // Checked before anything changes: at position 49196 with a limit of 50000, 4096 more bytes
  // would reach 53292 and are refused whole.
  if (position_ + length > limit_) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  // Grows but never shrinks, so rewriting 44 bytes at the start keeps the data behind them.
  if (bytes_.size() < position_ + length) bytes_.resize(position_ + length);
  std::memcpy(bytes_.data() + position_, data, length);
  position_ += length;
  return S_OK;
}

HRESULT StreamSink::ReceiveData(mg::BasePin*, const BYTE* data, LONG length) {
  return Put(data, static_cast<std::size_t>(length));
}

HRESULT StreamSink::ReceiveEndOfStream(mg::BasePin*) {
  // Set before the event, so whoever sees EC_COMPLETE finds Ended true.
  ended_ = true;
  return NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT StreamSink::Write(const void* data, ULONG length, ULONG* written) {
  if (written) *written = 0;
  // Counts IStream writes at position 0, even refused ones; a header delivered through the pin
  // goes straight to Put and is not counted.
  if (position_ == 0) ++rewrites_;
  HRESULT hr = Put(data, length);
  if (SUCCEEDED(hr) && written) *written = length;
  return hr;
}

HRESULT StreamSink::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  LONGLONG base = origin == STREAM_SEEK_SET ? 0
                  : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position_)
                                              : static_cast<LONGLONG>(bytes_.size());
  if (origin > STREAM_SEEK_END || base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<std::size_t>(base + move.QuadPart);
  if (position) position->QuadPart = position_;
  return S_OK;
}

}  // namespace wavshift_test
