/*
 * Checks the media graph layer from outside: id text, the registration file, object creation,
 * reconnection with a new format, and starting a tool. Tests that touch the registry or create
 * objects share a fixture that makes a temporary folder, points the registry variable into it and
 * initializes COM, then undoes this in reverse. The format test runs ffmpeg to make its input, and
 * the last test needs the built wavdest.ax and regsvr32.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/mediagraph/dshow.h"
#include "platform/mediagraph/registry.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/system.h"

namespace {

using namespace mg;

class MediaGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters in place, so the template must be a
    // mutable string.
    std::string tmpl = "/tmp/mediagraph-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The "sub" folder does not exist yet, so the first registration has to create it.
    plat::SetEnv("TD_MEDIAGRAPH_REGISTRY", (dir_ + "/sub/classes").c_str());
    CoInitialize(nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    plat::SetEnv("TD_MEDIAGRAPH_REGISTRY", nullptr);
    // With an error code the removal reports failure without throwing out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

TEST(GuidText, RoundTripsAndRefusesMalformedText) {
  const std::string text = "{3C78B8E2-6C4D-11D1-ADE2-0000F8754B99}";
  auto g = GuidFromString(text);
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, CLSID_WavDest);
  EXPECT_EQ(GuidToString(*g), text);
  // Lower-case digits are read as the same id, though GuidToString writes upper case.
  EXPECT_EQ(GuidFromString("{3c78b8e2-6c4d-11d1-ade2-0000f8754b99}"), CLSID_WavDest);
  // Among these are a last group one digit short, missing braces, an "x" in place of a dash and a
  // "Z" that is no hex digit.
  for (const char* bad : {"", "{3C78B8E2-6C4D-11D1-ADE2-0000F8754B9}", "3C78B8E2-6C4D-11D1-ADE2-0000F8754B99",
                          "{3C78B8E2x6C4D-11D1-ADE2-0000F8754B99}", "{3C78B8E2-6C4D-11D1-ADE2-0000F8754BZ9}"})
    EXPECT_FALSE(GuidFromString(bad)) << bad;
}

TEST_F(MediaGraphTest, RegistrationFileKeepsOneLinePerClass) {
  EXPECT_FALSE(RegisteredModule(CLSID_WavDest));
  ASSERT_EQ(RegisterClassModule(CLSID_WavDest, "/a/one.ax"), S_OK);
  ASSERT_EQ(RegisterClassModule(CLSID_FileWriter, "/a/two.ax"), S_OK);
  // Registering a class again must replace its first path and leave the other class alone.
  ASSERT_EQ(RegisterClassModule(CLSID_WavDest, "/a/three.ax"), S_OK);
  EXPECT_EQ(RegisteredModule(CLSID_WavDest), "/a/three.ax");
  EXPECT_EQ(RegisteredModule(CLSID_FileWriter), "/a/two.ax");
  EXPECT_EQ(UnregisterClassModule(CLSID_WavDest), S_OK);
  // The class is already gone, which is reported as S_FALSE and not as an error.
  EXPECT_EQ(UnregisterClassModule(CLSID_WavDest), S_FALSE);
  EXPECT_FALSE(RegisteredModule(CLSID_WavDest));
  EXPECT_EQ(RegisteredModule(CLSID_FileWriter), "/a/two.ax");
  EXPECT_EQ(RegisterClassModule(CLSID_WavDest, "bad\npath"), E_INVALIDARG);
}

// The registration file is replaced as a whole or not at all.
TEST_F(MediaGraphTest, RegistrationThatCannotBeWrittenLeavesNoPart) {
  const std::string file = dir_ + "/sub/classes";
  std::filesystem::create_directories(file);
  // A directory with a file in it now stands where the registration file belongs, so the staged
  // file can be written beside it but cannot take its place.
  std::ofstream(file + "/kept") << "x";
  EXPECT_EQ(RegisterClassModule(CLSID_WavDest, "/a/one.ax"), SELFREG_E_CLASS);
  std::size_t entries = 0;
  // Counts everything in the folder except that directory; a staged file left behind would make it
  // 1.
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/sub")) entries += e.path() != file;
  EXPECT_EQ(entries, 0u);
  EXPECT_TRUE(std::filesystem::exists(file + "/kept"));
}

TEST_F(MediaGraphTest, ObjectCreationResults) {
  IUnknown* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_WavDest, nullptr, CLSCTX_INPROC, IID_IBaseFilter, reinterpret_cast<void**>(&p)),
            REGDB_E_CLASSNOTREG);
  // The entry now exists but its module does not, which must give a different error from a class
  // with no entry.
  ASSERT_EQ(RegisterClassModule(CLSID_WavDest, dir_ + "/none.ax"), S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_WavDest, nullptr, CLSCTX_INPROC, IID_IBaseFilter, reinterpret_cast<void**>(&p)),
            CO_E_DLLNOTFOUND);
  ComPtr<IBaseFilter> parser;
  // The outer object is a made-up address, so this works only while the call refuses any non-null
  // one without touching it.
  EXPECT_EQ(CoCreateInstance(CLSID_WaveParser, reinterpret_cast<IUnknown*>(1), CLSCTX_INPROC, IID_IBaseFilter,
                             parser.PutVoid()),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(CoCreateInstance(CLSID_WaveParser, nullptr, CLSCTX_INPROC, IID_IBaseFilter, parser.PutVoid()), S_OK);
  ComPtr<IFileSinkFilter2> sink;
  EXPECT_EQ(parser->QueryInterface(IID_IFileSinkFilter2, sink.PutVoid()), E_NOINTERFACE);
  EXPECT_FALSE(sink);
  ASSERT_EQ(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC, IID_IFileSinkFilter2, sink.PutVoid()), S_OK);
  EXPECT_EQ(sink->SetMode(2), E_INVALIDARG);

  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, parser.PutVoid()),
            CO_E_NOTINITIALIZED);
  // Balances the extra CoUninitialize above, so that the one in TearDown has a matching call.
  CoInitialize(nullptr);
}

// Returns the first pin of the given direction, or null. Next hands over a counted reference: the
// match passes it to the smart pointer, and each other pin is released before the next step.
ComPtr<IPin> Pin(IBaseFilter* f, PIN_DIRECTION dir) {
  ComPtr<IEnumPins> e;
  f->EnumPins(e.Put());
  IPin* p = nullptr;
  while (e->Next(1, &p, nullptr) == S_OK) {
    PIN_DIRECTION d;
    p->QueryDirection(&d);
    if (d == dir) return ComPtr<IPin>::Attach(p);
    p->Release();
  }
  return nullptr;
}

// A stream configuration change on a connected pin connects it again
// with the new format.
TEST_F(MediaGraphTest, SetFormatReconnectsTheWrapperOutput) {
  const std::string wav = dir_ + "/in.wav";
  // The sine source runs at 44100 Hz by default, which the format check further down relies on.
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=0.2 -c:a pcm_s16le '" + wav + "'").c_str()), 0);
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> source, parser, acm, writer;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, graph.PutVoid()), S_OK);
  const std::u16string wide = plat::Utf8ToWide(wav);
  ASSERT_EQ(graph->AddSourceFilter(wide.c_str(), u"src", source.Put()), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_WaveParser, nullptr, CLSCTX_INPROC, IID_IBaseFilter, parser.PutVoid()), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_ACMWrapper, nullptr, CLSCTX_INPROC, IID_IBaseFilter, acm.PutVoid()), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC, IID_IBaseFilter, writer.PutVoid()), S_OK);

  // Pins of filters outside the graph do not connect.
  EXPECT_EQ(graph->Connect(Pin(source.Get(), PINDIR_OUTPUT).Get(), Pin(parser.Get(), PINDIR_INPUT).Get()),
            VFW_E_NOT_IN_GRAPH);
  // All three filters get the same name, and AddFilter may answer a duplicate with a success code
  // other than S_OK, so the result is only tested for not being negative.
  for (IBaseFilter* f : {parser.Get(), acm.Get(), writer.Get()}) ASSERT_GE(graph->AddFilter(f, u"f"), 0);
  ComPtr<IAMStreamConfig> config;
  auto acmOut = Pin(acm.Get(), PINDIR_OUTPUT);
  ASSERT_EQ(acmOut->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  AM_MEDIA_TYPE* pmt = nullptr;
  EXPECT_EQ(config->GetFormat(&pmt), VFW_E_NOT_CONNECTED);

  ASSERT_EQ(graph->Connect(Pin(source.Get(), PINDIR_OUTPUT).Get(), Pin(parser.Get(), PINDIR_INPUT).Get()), S_OK);
  ASSERT_EQ(graph->Connect(Pin(parser.Get(), PINDIR_OUTPUT).Get(), Pin(acm.Get(), PINDIR_INPUT).Get()), S_OK);
  // Only the wrapper's output is named; Render has to find the writer, which is already in the
  // graph, by itself.
  ASSERT_EQ(graph->Render(acmOut.Get()), S_OK);
  EXPECT_EQ(graph->Render(acmOut.Get()), VFW_E_ALREADY_CONNECTED);

  ASSERT_EQ(config->GetFormat(&pmt), S_OK);
  EXPECT_EQ(WaveFormatOf(*pmt)->nSamplesPerSec, 44100u);
  // GetFormat allocates the structure as well as its format block, so both are freed here.
  // ConnectionMediaType below fills a local structure, where FreeMediaType releases just the
  // block.
  DeleteMediaType(pmt);
  MediaType want = PcmMediaType(2, 16000, 8);
  ASSERT_EQ(config->SetFormat(&want.Get()), S_OK);
  AM_MEDIA_TYPE now{};
  // Asking the writer's input shows that the new format reached the other end of the connection,
  // not just the pin that was configured.
  ASSERT_EQ(Pin(writer.Get(), PINDIR_INPUT)->ConnectionMediaType(&now), S_OK);
  EXPECT_EQ(WaveFormatOf(now)->nSamplesPerSec, 16000u);
  EXPECT_EQ(WaveFormatOf(now)->nChannels, 2);
  EXPECT_EQ(WaveFormatOf(now)->wBitsPerSample, 8);
  FreeMediaType(now);
  // A block alignment that does not fit the rest is refused.
  MediaType bad = PcmMediaType(2, 16000, 16);
  // Two channels of 16 bits take 2 * 16 / 8 = 4 bytes per block, so 3 contradicts the other
  // fields.
  reinterpret_cast<WAVEFORMATEX*>(bad.Get().pbFormat)->nBlockAlign = 3;
  EXPECT_EQ(config->SetFormat(&bad.Get()), VFW_E_INVALIDMEDIATYPE);
}

TEST_F(MediaGraphTest, StartProgramFindsTheToolBesideTheLibraries) {
  static const int anchor = 0;
  EXPECT_EQ(plat::StartProgram(u"no-such-tool", u"", &anchor), 2);
  // A module path with a blank, quoted as the shell takes it.
  const std::string folder = dir_ + "/with blank";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::string(TD_LIB_DIR) + "/wavdest.ax", folder + "/wavdest.ax");
  const std::u16string params = u"\"" + plat::Utf8ToWide(folder + "/wavdest.ax") + u"\" /s";
  // Results above 32 mean the program was started, as with ShellExecute; the missing tool above
  // gives 2, file not found.
  EXPECT_GT(plat::StartProgram(u"regsvr32", params, &anchor), 32);
  bool registered = false;
  // The tool runs as a process of its own, so its effect is polled for: 400 waits of 25 ms, about
  // 10 seconds at most.
  for (int i = 0; i < 400 && !registered; ++i) {
    registered = RegisteredModule(CLSID_WavDest) == folder + "/wavdest.ax";
    if (!registered) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(registered);
}

}  // namespace
