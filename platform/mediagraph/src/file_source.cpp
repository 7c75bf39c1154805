// "Sound File Source": a file as a byte stream on one output pin.
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/mediagraph/filter_base.h"
#include "platform/mediagraph/src/system_filters.h"

namespace mg {
namespace {

// Works by pull: the output pin offers IAsyncReader, and the connected filter reads at positions
// of its own choice. Nothing is delivered downstream from here.
class FileSource final : public BaseFilter, public IAsyncReader {
 public:
  FileSource() : BaseFilter(CLSID_AsyncReader) { out_ = AddPin(PINDIR_OUTPUT, u"Output"); }
  MG_FORWARD_IUNKNOWN(BaseFilter)

  HRESULT Load(const std::string& path) {
    // Cleared first so that a stale value is not reported when the open fails without setting
    // errno; ENOENT then serves as the reason.
    errno = 0;
    file_ = plat::File::Open(path, plat::File::Mode::kRead);
    if (!file_) return HresultFromErrno(errno ? errno : ENOENT);
    size_ = file_.Size();
    if (size_ < 0) return HresultFromErrno(errno);
    // Tell the parser what the file looks like, as check bytes would.
    BYTE head[12] = {};
    // A file shorter than 12 bytes gives S_FALSE here. It still loads, but with GUID_NULL as its
    // subtype.
    HRESULT hr = SyncRead(0, sizeof head, head);
    subtype_ = (hr == S_OK && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
                   ? MEDIASUBTYPE_WAVE
                   : GUID_NULL;
    return S_OK;
  }

  HRESULT CheckMediaType(BasePin*, const AM_MEDIA_TYPE& mt) override {
    return mt.majortype == MEDIATYPE_Stream && mt.subtype == subtype_ ? S_OK : S_FALSE;
  }

  HRESULT ProposeMediaType(BasePin*, int index, MediaType* mt) override {
    if (index != 0) return S_FALSE;
    mt->Get().majortype = MEDIATYPE_Stream;
    mt->Get().subtype = subtype_;
    mt->Get().lSampleSize = 1;
    return S_OK;
  }

  HRESULT PinQueryInterface(BasePin*, REFIID riid, void** ppv) override {
    if (riid == IID_IAsyncReader) return HandOut<IAsyncReader>(this, ppv);
    return E_NOINTERFACE;
  }

  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (!buffer || length < 0 || position < 0) return E_POINTER;
    // Zeroing first gives the part beyond the end of the file a known content. Reading 12 bytes at
    // position 8 of a 10-byte file gives 2 bytes, 10 zeros and S_FALSE.
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    if (!file_.Seek(position)) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    std::size_t got = file_.Read(buffer, static_cast<std::size_t>(length));
    if (file_.Failed()) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    return got == static_cast<std::size_t>(length) ? S_OK : S_FALSE;
  }

  HRESULT Length(LONGLONG* total, LONGLONG* available) override {
    if (!total || !available) return E_POINTER;
    *total = *available = size_;
    return S_OK;
  }

 private:
  BasePin* out_;
  plat::File file_;
  LONGLONG size_ = 0;
  GUID subtype_ = GUID_NULL;
};

}  // namespace

HRESULT CreateFileSource(const std::string& path, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  // source holds the filter until Detach, so a failed Load releases it and the caller's pointer
  // stays null.
  ComPtr<FileSource> source = ComPtr<FileSource>::Attach(new FileSource);
  HRESULT hr = source->Load(path);
  if (FAILED(hr)) return hr;
  *filter = source.Detach();
  return S_OK;
}

}  // namespace mg
