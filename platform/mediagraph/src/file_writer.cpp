// File Writer: writes its input to the named file. The bytes go to a file
// beside the destination that takes the destination's place only when the
// stream has ended well, so a failed run leaves no partial file behind.
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/files.h"
#include "platform/mediagraph/filter_base.h"
#include "platform/mediagraph/src/system_filters.h"
#include "platform/text.h"

namespace mg {
namespace {

// Sink filter whose input can arrive in two ways: pushed through ReceiveData, or written by the
// upstream filter through the IStream that the pin hands out. Both end in Write. OnPause opens the
// staged file, ReceiveEndOfStream commits it, and Discard drops whatever has not been committed by
// then.
class FileWriter final : public BaseFilter, public IFileSinkFilter2, public IStream {
 public:
  FileWriter() : BaseFilter(CLSID_FileWriter) { in_ = AddPin(PINDIR_INPUT, u"in"); }
  ~FileWriter() { Discard(); }
  MG_FORWARD_IUNKNOWN(BaseFilter)

  HRESULT QueryOwnInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IFileSinkFilter || riid == IID_IFileSinkFilter2) return HandOut<IFileSinkFilter2>(this, ppv);
    return E_NOINTERFACE;
  }

  // Any type will do, because the bytes are written as they come and never parsed.
  HRESULT CheckMediaType(BasePin*, const AM_MEDIA_TYPE&) override { return S_OK; }

  HRESULT PinQueryInterface(BasePin*, REFIID riid, void** ppv) override {
    if (riid == IID_IStream) return HandOut<IStream>(this, ppv);
    return E_NOINTERFACE;
  }

  // BaseFilter::Pause calls this only when leaving the stopped state, so one run opens one file.
  // An unconnected writer succeeds without creating anything. If this fails, Pause calls OnStop,
  // which discards what was begun.
  HRESULT OnPause() override {
    if (!in_->IsConnected()) return S_OK;
    if (path_.empty()) return VFW_E_WRONG_STATE;
    if (!(mode_ & AM_FILE_OVERWRITE) && plat::FileExists(path_)) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    staged_.emplace(plat::TempFile::Beside(path_));
    errno = 0;
    file_ = plat::File::Open(staged_->path(), plat::File::Mode::kCreateNew);
    if (!file_) {
      HRESULT hr = HresultFromErrno(errno);
      // Not made by us: whatever holds that name stays.
      staged_->Release();
      staged_.reset();
      return hr;
    }
    return S_OK;
  }

  void OnStop() override { Discard(); }

  HRESULT ReceiveData(BasePin*, const BYTE* data, LONG length) override {
    ULONG written = 0;
    // The cast cannot wrap: BasePin::TakeData has already refused negative lengths.
    return Write(data, static_cast<ULONG>(length), &written);
  }

  HRESULT ReceiveEndOfStream(BasePin*) override {
    if (!file_) return VFW_E_WRONG_STATE;
    errno = 0;
    // Closing comes before the commit, so an error that shows up only on close still keeps the
    // file from taking the destination's name.
    if (!file_.Close()) return Fail();
    if (!staged_->Commit()) return Fail();
    staged_.reset();
    return NotifyEvent(EC_COMPLETE, S_OK, 0);
  }

  // IStream
  HRESULT Write(const void* data, ULONG length, ULONG* written) override {
    if (written) *written = 0;
    if (!file_) return VFW_E_WRONG_STATE;
    errno = 0;
    if (!file_.Write(data, length)) return Fail();
    if (written) *written = length;
    return S_OK;
  }

  HRESULT Seek(LONGLONG move, DWORD origin, LONGLONG* newPosition) override {
    if (!file_) return VFW_E_WRONG_STATE;
    // Any origin other than SET or CUR is measured from the end here, and the next line then
    // rejects the unknown ones. With a size of 100, a move of -10 from the end gives 90, while
    // -101 gives -1 and is refused.
    LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? file_.Tell() : file_.Size();
    if (origin > STREAM_SEEK_END || base < 0 || base + move < 0) return E_INVALIDARG;
    if (!file_.Seek(base + move)) return HresultFromErrno(errno);
    if (newPosition) *newPosition = base + move;
    return S_OK;
  }

  // IFileSinkFilter2
  HRESULT SetFileName(LPCWSTR fileName, const AM_MEDIA_TYPE*) override {
    if (!fileName) return E_POINTER;
    if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (*fileName == 0) return E_INVALIDARG;
    name_ = fileName;
    path_ = plat::PathFromWide(name_);
    return S_OK;
  }

  HRESULT GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) override {
    if (!fileName) return E_POINTER;
    *fileName = nullptr;
    if (pmt) std::memset(pmt, 0, sizeof *pmt);
    if (name_.empty()) return E_FAIL;
    // The extra unit holds the terminator: a name of 3 units takes 4. The caller owns the copy and
    // frees it with CoTaskMemFree.
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((name_.size() + 1) * sizeof(WCHAR)));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, name_.c_str(), (name_.size() + 1) * sizeof(WCHAR));
    *fileName = copy;
    if (pmt && in_->IsConnected()) return CopyMediaType(pmt, &in_->Type().Get());
    return S_OK;
  }

  HRESULT SetMode(DWORD flags) override {
    if (flags & ~AM_FILE_OVERWRITE) return E_INVALIDARG;
    // Takes effect at the next OnPause, the only place that reads it.
    mode_ = flags;
    return S_OK;
  }

  HRESULT GetMode(DWORD* flags) override {
    if (!flags) return E_POINTER;
    *flags = mode_;
    return S_OK;
  }

 private:
  HRESULT Fail() {
    // errno is read before Discard, whose closing and cleanup could overwrite it.
    HRESULT hr = HresultFromErrno(errno);
    Discard();
    return hr;
  }

  // Also runs when nothing is open: after a commit, after a failed OnPause and from the
  // destructor. The file is closed before its staged entry is dropped.
  void Discard() {
    file_.Close();
    staged_.reset();
  }

  BasePin* in_;
  std::u16string name_;
  std::string path_;
  std::optional<plat::TempFile> staged_;
  DWORD mode_ = 0;
  plat::File file_;
};

}  // namespace

HRESULT CreateFileWriter(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  return QueryAndRelease(static_cast<BaseFilter*>(new FileWriter), riid, ppv);
}

}  // namespace mg
