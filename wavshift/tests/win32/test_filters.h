// A PCM source and a byte-stream sink for running a filter inside the
// platform's own filter graph. The source pushes from a thread of its own
// once the graph runs, as DirectShow sources do; the sink keeps what it is
// given in memory and answers IStream on its pin, as the File Writer does.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/mediagraph/filter_base.h"

namespace wavshift_test {

class PcmSource final : public mg::BaseFilter {
 public:
  PcmSource(const mg::MediaType& type, std::vector<std::uint8_t> bytes, std::size_t chunk);
  ~PcmSource();

  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT CheckMediaType(mg::BasePin* pin, const AM_MEDIA_TYPE& mt) override;
  HRESULT ProposeMediaType(mg::BasePin* pin, int index, mg::MediaType* mt) override;

  // The result of the last delivery the thread made.
  HRESULT LastDelivery() const { return last_; }

 private:
  void Push();

  mg::BasePin* out_;
  mg::MediaType type_;
  std::vector<std::uint8_t> bytes_;
  std::size_t chunk_;
  std::thread thread_;
  HRESULT last_ = S_OK;
};

class StreamSink final : public mg::BaseFilter, public IStream, public IAMFilterMiscFlags {
 public:
  StreamSink();
  MG_FORWARD_IUNKNOWN(mg::BaseFilter)

  HRESULT CheckMediaType(mg::BasePin* pin, const AM_MEDIA_TYPE& mt) override;
  HRESULT PinQueryInterface(mg::BasePin* pin, REFIID riid, void** ppv) override;
  HRESULT ReceiveData(mg::BasePin* pin, const BYTE* data, LONG length) override;
  HRESULT ReceiveEndOfStream(mg::BasePin* pin) override;

  // Writes beyond `limit` bytes fail as a full disk does.
  void FailBeyond(std::size_t limit) { limit_ = limit; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  bool Ended() const { return ended_; }
  int HeaderRewrites() const { return rewrites_; }

  // IStream: positioned writes; the rest is not needed here.
  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG length, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  // A renderer: the graph reports completion once it has ended.
  ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

 protected:
  HRESULT QueryOwnInterface(REFIID riid, void** ppv) override;
  HRESULT OnPause() override;

 private:
  HRESULT Put(const void* data, std::size_t length);

  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::size_t limit_ = SIZE_MAX;
  bool ended_ = false;
  int rewrites_ = 0;
};

}  // namespace wavshift_test
