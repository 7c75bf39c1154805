// Wavshift's exports under Wine, whose graph runs the conversion up to the
// File Writer: the installation of the WAV Dest module, and each export's
// trace lines and result up to the step that Wine refuses. Every test
// leaves no destination behind. Only meaningful under Wine: a real Windows
// converts fully, and these tests would then fail by design.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/mediagraph/dshow.h"
#include "platform/mediagraph/registry.h"
#include "wavshift/wavshift.h"

namespace wavshift_test {
namespace {

// Debugger output of this process, caught before any debugger would see it.
std::vector<std::string>* g_trace = nullptr;

// OutputDebugString raises an exception whose second parameter points to the text. Those are
// recorded and reported as handled; other exceptions in the process go on to the next handler
// untouched.
LONG CALLBACK CatchDebugOutput(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  if (!g_trace || r->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  if (r->ExceptionCode == DBG_PRINTEXCEPTION_C) {
    g_trace->push_back(reinterpret_cast<const char*>(r->ExceptionInformation[1]));
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (r->ExceptionCode == 0x4001000A) {  // the wide form, on newer systems
    const std::wstring w = reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1]);
    // Each character is cut to one byte, which is exact for ASCII text such as the expected trace
    // lines.
    g_trace->push_back(std::string(w.begin(), w.end()));
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

std::vector<char> ReadBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Widens byte by byte, so the library path has to be ASCII.
std::wstring BuiltModule() {
  const std::string lib = TD_LIB_DIR "/wavdest.ax";
  return std::wstring(lib.begin(), lib.end());
}

// Calls an entry point of the built module.
HRESULT CallModule(const char* entry) {
  HMODULE m = LoadLibraryW(BuiltModule().c_str());
  if (!m) return HRESULT_FROM_WIN32(GetLastError());
  auto fn = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(m, entry)));
  // A missing entry point becomes a failure code, so callers that expect S_OK notice it. The call
  // must come before FreeLibrary, after which fn may point to unloaded code.
  HRESULT hr = fn ? fn() : E_NOINTERFACE;
  FreeLibrary(m);
  return hr;
}

class WavshiftWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH + 1];
    // The returned path ends in a backslash, which is why dir_ is joined below without a
    // separator.
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, base), 0u);
    oldTmp_ = base;
    // The counter separates the tests of one process, the process id separates processes running
    // at the same time.
    static int n = 0;
    dir_ = oldTmp_ + L"wavshift-wine-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n++) + L"\\";
    CreateDirectoryW(dir_.c_str(), nullptr);
    // GetTempPathW looks at TMP first, so temporary files made by this process now land in the
    // test's folder.
    SetEnvironmentVariableW(L"TMP", dir_.c_str());
    g_trace = &trace_;
    // The first argument puts this handler ahead of those already installed.
    handler_ = AddVectoredExceptionHandler(1, CatchDebugOutput);
    // A message box that waits for a user is closed at once.
    closer_ = std::thread([this] {
      while (!done_) {
        // #32770 is the window class of standard dialogs, message boxes included. With no title
        // given, the first such window found is answered with OK; without this, a call that shows
        // a box would block the test forever.
        if (HWND box = FindWindowW(L"#32770", nullptr)) PostMessageW(box, WM_COMMAND, IDOK, 0);
        Sleep(20);
      }
    });
    WriteSource(dir_ + L"in.wav");
  }
  void TearDown() override {
    done_ = true;
    // The thread has to be joined before the fixture is destroyed: it reads done_, and destroying
    // a joinable std::thread ends the process.
    closer_.join();
    // The handler goes first, since it writes through g_trace into trace_, which dies with the
    // fixture.
    RemoveVectoredExceptionHandler(handler_);
    g_trace = nullptr;
    SetEnvironmentVariableW(L"TMP", oldTmp_.c_str());
    // A loaded module cannot be deleted, so COM is asked to unload the copy of wavdest.ax before
    // the files are removed.
    CoFreeUnusedLibraries();
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir_ + L"*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      // The entries . and .. are tried too; DeleteFileW simply fails on directories.
      do DeleteFileW((dir_ + found.cFileName).c_str());
      while (FindNextFileW(h, &found));
      FindClose(h);
    }
    RemoveDirectoryW(dir_.c_str());
  }

  // A second of 16-bit mono PCM at 8 kHz.
  static void WriteSource(const std::wstring& path) {
    // The RIFF size at bytes 4 to 7 is left at zero here and filled in once the total length is
    // known.
    std::vector<char> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0};
    auto put = [&w](std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) w.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    for (char c : {'d', 'a', 't', 'a'}) w.push_back(c);
    put(16000, 4);
    // A sawtooth from 0 to 1999: sample 54 is 1998, and sample 55 wraps to 2035 - 2000 = 35. The
    // 8000 samples fill the 16000 bytes announced above.
    for (int i = 0; i < 8000; ++i) put(static_cast<std::uint32_t>((i * 37) % 2000), 2);
    // The RIFF size leaves out its own first 8 bytes: 44 + 16000 - 8 = 16036.
    const std::uint32_t riff = static_cast<std::uint32_t>(w.size() - 8);
    for (int i = 0; i < 4; ++i) w[4 + i] = static_cast<char>(riff >> (8 * i));
    std::ofstream(std::filesystem::path(path), std::ios::binary).write(w.data(), static_cast<std::streamsize>(w.size()));
  }

  // Nothing but the source is left in the folder.
  std::vector<std::wstring> Leftovers() const {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir_ + L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
      const std::wstring name = found.cFileName;
      // wavdest.ax is passed over as well, because WavshiftInit writes its copy into this folder.
      if (name != L"." && name != L".." && name != L"in.wav" && name != L"wavdest.ax") out.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return out;
  }

  // Tries a real creation instead of looking at the registry, so the module must also load. The
  // filter is released before CoUninitialize, which balances the successful CoInitialize.
  static bool Creatable() {
    if (FAILED(CoInitialize(nullptr))) return false;
    IBaseFilter* f = nullptr;
    const bool ok = SUCCEEDED(
        CoCreateInstance(mg::CLSID_WavDest, nullptr, CLSCTX_INPROC, IID_IBaseFilter, reinterpret_cast<void**>(&f)));
    if (f) f->Release();
    CoUninitialize();
    return ok;
  }

  // Waits for the registration that WavshiftInit started to name `module`.
  static bool RegisteredAs(const std::wstring& module) {
    const std::string want(module.begin(), module.end());
    // Polls for up to 1000 * 20 ms, about 20 seconds, because WavshiftInit can return before the
    // registration is done.
    for (int i = 0; i < 1000; ++i) {
      auto m = mg::RegisteredModule(mg::CLSID_WavDest);
      // Case is ignored, as Windows paths do not distinguish it.
      if (m && _stricmp(m->c_str(), want.c_str()) == 0) return true;
      Sleep(20);
    }
    return false;
  }

  std::wstring oldTmp_, dir_;
  std::vector<std::string> trace_;
  PVOID handler_ = nullptr;
  // Set by TearDown while the closer thread reads it, hence atomic.
  std::atomic<bool> done_{false};
  std::thread closer_;
};

TEST_F(WavshiftWineTest, InitWritesTheModuleAndRegistersIt) {
  // The registration outlives a test, so each test first puts it into the state it needs.
  ASSERT_EQ(CallModule("DllUnregisterServer"), S_OK);
  ASSERT_FALSE(Creatable());
  EXPECT_EQ(WavshiftInit(), 1);
  const std::wstring written = dir_ + L"wavdest.ax";
  EXPECT_EQ(ReadBytes(written), ReadBytes(BuiltModule()));
  ASSERT_TRUE(RegisteredAs(written));
  EXPECT_TRUE(Creatable());

  // Found creatable: the second call writes nothing.
  WIN32_FILE_ATTRIBUTE_DATA before{}, after{};
  ASSERT_TRUE(GetFileAttributesExW(written.c_str(), GetFileExInfoStandard, &before));
  // Lets the clock move on, so that a second write would leave a different time stamp.
  Sleep(50);
  EXPECT_EQ(WavshiftInit(), 1);
  ASSERT_TRUE(GetFileAttributesExW(written.c_str(), GetFileExInfoStandard, &after));
  EXPECT_EQ(CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0);
  EXPECT_TRUE(trace_.empty());
  CoFreeUnusedLibraries();
  EXPECT_EQ(CallModule("DllUnregisterServer"), S_OK);
}

TEST_F(WavshiftWineTest, FailedWriteRegistersNothing) {
  ASSERT_EQ(CallModule("DllUnregisterServer"), S_OK);
  // The folder does not exist, so the module cannot be written there.
  SetEnvironmentVariableW(L"TMP", (dir_ + L"missing\\folder\\").c_str());
  EXPECT_EQ(WavshiftInit(), 0);
  Sleep(500);  // a registration started anyway would have run by now
  EXPECT_FALSE(mg::RegisteredModule(mg::CLSID_WavDest));
  EXPECT_FALSE(Creatable());
  EXPECT_TRUE(Leftovers().empty());
}

// Wine's File Writer has no IFileSinkFilter2: every export stops there.
TEST_F(WavshiftWineTest, EachExportStopsWhereWineRefuses) {
  // WAV Dest must be creatable, or the conversion would fail before it reaches the File Writer.
  ASSERT_EQ(CallModule("DllRegisterServer"), S_OK);
  const std::wstring in = dir_ + L"in.wav", out = dir_ + L"out.wav";
  const std::string inA(in.begin(), in.end()), outA(out.begin(), out.end());
  // The failing step is traced first, then the outer call that passes the same code on.
  const std::vector<std::string> expected = {
      "FAILED(0x80004002) hr = CoCreateInstance( CLSID_FileWriter, NULL, CLSCTX_INPROC, IID_IFileSinkFilter2, "
      "(void **)&pFileSink)\n",
      "FAILED(0x80004002) hr = RenderConvertStream(szSourceFile, szDestinationFile)\n",
  };
  struct Call {
    const char* name;
    // Takes the paths in both widths so that one table serves all four exports; each entry uses
    // the pair it needs. The lambdas capture nothing and therefore convert to this pointer.
    std::int32_t (*run)(const std::wstring&, const std::wstring&, const std::string&, const std::string&);
  };
  const Call calls[] = {
      {"WavshiftW", [](const std::wstring& i, const std::wstring& o, const std::string&, const std::string&) {
         return WavshiftW(i.c_str(), o.c_str());
       }},
      {"WavshiftA", [](const std::wstring&, const std::wstring&, const std::string& i, const std::string& o) {
         return WavshiftA(i.c_str(), o.c_str());
       }},
      {"WavshiftExW", [](const std::wstring& i, const std::wstring& o, const std::string&, const std::string&) {
         return WavshiftExW(i.c_str(), o.c_str(), 2, 22050, 16);
       }},
      {"WavshiftExA", [](const std::wstring&, const std::wstring&, const std::string& i, const std::string& o) {
         return WavshiftExA(i.c_str(), o.c_str(), 1, 8000, 12);
       }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    trace_.clear();
    EXPECT_EQ(c.run(in, out, inA, outA), static_cast<std::int32_t>(0x80004002));
    EXPECT_EQ(trace_, expected);
    EXPECT_EQ(Leftovers(), std::vector<std::wstring>{});
  }
}

TEST_F(WavshiftWineTest, MissingSourceAndNullPaths) {
  ASSERT_EQ(CallModule("DllRegisterServer"), S_OK);
  const std::wstring out = dir_ + L"out.wav";
  // 0x80070002 is the HRESULT form of the Win32 error for a file not found.
  EXPECT_EQ(WavshiftW((dir_ + L"absent.wav").c_str(), out.c_str()), static_cast<std::int32_t>(0x80070002));
  EXPECT_EQ(trace_, (std::vector<std::string>{
                        "FAILED(0x80070002) hr = g_pGB->AddSourceFilter(szSourceFile, L\"Sound File Source\", "
                        "&g_pSourceFile)\n",
                        "FAILED(0x80070002) hr = RenderConvertStream(szSourceFile, szDestinationFile)\n"}));

  trace_.clear();
  // A null narrow path arrives as a null pointer error (0x80004003) from the same step that
  // reports a missing source.
  EXPECT_EQ(WavshiftA(nullptr, "out.wav"), static_cast<std::int32_t>(0x80004003));
  EXPECT_EQ(trace_, (std::vector<std::string>{
                        "FAILED(0x80004003) hr = g_pGB->AddSourceFilter(szSourceFile, L\"Sound File Source\", "
                        "&g_pSourceFile)\n",
                        "FAILED(0x80004003) hr = RenderConvertStream(szSourceFile, szDestinationFile)\n"}));

  // A null destination is only looked at after the File Writer.
  trace_.clear();
  EXPECT_EQ(WavshiftW((dir_ + L"in.wav").c_str(), nullptr), static_cast<std::int32_t>(0x80004002));
  ASSERT_EQ(trace_.size(), 2u);
  EXPECT_NE(trace_[0].find("CLSID_FileWriter"), std::string::npos);
  EXPECT_TRUE(Leftovers().empty());
}

// The one failure that a conversion shows to the user instead of tracing.
TEST_F(WavshiftWineTest, MissingWavDestIsAMessageNotATrace) {
  ASSERT_EQ(CallModule("DllUnregisterServer"), S_OK);
  // E_NOINTERFACE is also 0x80004002, the code of the File Writer's refusal. Only the trace tells
  // the two apart: here the outer line stands alone.
  EXPECT_EQ(WavshiftW((dir_ + L"in.wav").c_str(), (dir_ + L"out.wav").c_str()), static_cast<std::int32_t>(E_NOINTERFACE));
  EXPECT_EQ(trace_,
            (std::vector<std::string>{"FAILED(0x80004002) hr = RenderConvertStream(szSourceFile, szDestinationFile)\n"}));
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
}  // namespace wavshift_test
