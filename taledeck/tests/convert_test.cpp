// Codec dispatch through a copy of the library placed beside test encoder
// libraries, so that each test decides which encoders can be found. The
// test runs as a host of another folder, from a current folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/modules.h"
#include "platform/system.h"
#include "platform/testing/test_support.h"
#include "platform/text.h"
#include "taledeck/taledeck.h"

namespace fs = std::filesystem;

namespace {

using ConvertFn = decltype(&convert_wav);
using ReplaceFn = decltype(&replace_story);

// One bit per encoder, placed by its codec type number: type 0 has value 1, type 1 has 2, type 2
// has 4. MissingLibraries shifts by the type and depends on this.
enum Stub { kOrla = 1, kQuarn = 2, kBrisk = 4, kAll = 7 };

struct Status {
  std::u16string message, step;
};

class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own per test: a library path seen before would be
    // found loaded already.
    dir_ = plat::testing::MakeTempFolder("td_convert_");
    ASSERT_FALSE(dir_.empty());
    log_ = (dir_ / "calls.log").string();
    plat::SetEnv("TD_STUB_LOG", log_.c_str());
    plat::SetEnv("TD_STUB_RESULT", nullptr);
    plat::SetEnv("TD_STUB_THROW", nullptr);
    plat::SetEnv("FWPORT_IMAGE", nullptr);
    // The copy finds its file-table library already loaded by name.
    fat_ = plat::Module::LoadPath(LibraryDir() + Lib("HVC208FAT"));
    ASSERT_TRUE(fat_);
    cwd_ = plat::testing::MakeTempFolder("td_convert_cwd_");
    ASSERT_FALSE(cwd_.empty());
    old_ = fs::current_path();
    fs::current_path(cwd_);
#if defined(_WIN32)
    // PATH must not offer the real encoders of bin/.
    path_.emplace("PATH", plat::GetEnv("SystemRoot").value_or("C:\\windows").append("\\system32").c_str());
#endif
  }
  void TearDown() override {
    lib_.Free();
    // The encoders that the library keeps loaded past its own end.
    for (const char* name : {"HalviCodec.dll", "HvxQuarnEnc.dll", "HalviCodec_Brisk.dll"})
      plat::testing::ForgetLoadedLibrary(name);
    fat_.Free();
#if defined(_WIN32)
    path_.reset();
#endif
    fs::current_path(old_);
    plat::testing::RemoveFolder(cwd_.string());
    plat::SetEnv("TD_STUB_LOG", nullptr);
    plat::SetEnv("TD_STUB_RESULT", nullptr);
    plat::SetEnv("TD_STUB_THROW", nullptr);
    plat::testing::RemoveFolder(dir_.string());
  }
  // The file of a library by its Windows name: libName.so or Name.dll.
  static std::string Lib(const std::string& name) { return plat::SharedObjectName(name + ".dll"); }
  static std::string LibraryDir() {
#if defined(_WIN32)
    return TD_BIN_DIR "/";
#else
    return TD_LIB_DIR "/";
#endif
  }

  // Places the library and the chosen encoders, then loads the library.
  void Load(int stubs, const char* orlaStub = STUB_ORLA_FILE) {
    fs::copy_file(LibraryDir() + Lib("TaleDeck"), dir_ / Lib("TaleDeck"));
    const fs::path from = STUB_DIR;
    if (stubs & kOrla) fs::copy_file(from / orlaStub, dir_ / Lib("HalviCodec"));
    if (stubs & kQuarn) fs::copy_file(from / STUB_QUARN_FILE, dir_ / Lib("HvxQuarnEnc"));
    if (stubs & kBrisk) fs::copy_file(from / STUB_BRISK_FILE, dir_ / Lib("HalviCodec_Brisk"));
    lib_ = plat::Module::LoadPath((dir_ / Lib("TaleDeck")).string());
    ASSERT_TRUE(lib_);
    convert_ = reinterpret_cast<ConvertFn>(lib_.Symbol("convert_wav"));
    replace_ = reinterpret_cast<ReplaceFn>(lib_.Symbol("replace_story"));
    ASSERT_TRUE(convert_ && replace_);
  }

  bool Run(int32_t type, int32_t rate, const TDWCHAR* source = TD_WIDE("in.wav"), const TDWCHAR* dest = TD_WIDE("out.bin"),
           Status* previous = nullptr) {
    // The buffers start full of 'x', so the texts read back end properly only if the library fills
    // the rest with zeros.
    std::vector<TDWCHAR> m(TALEDECK_STATUS_CHARS, u'x'), s(TALEDECK_STATUS_CHARS, u'x');
    const bool ok = convert_(source, dest, type, rate, m.data(), s.data()) != 0;
    // These are the texts that the call before this one left; those of this call appear at the
    // next.
    if (previous) *previous = {plat::WideFromPtr(m.data()), plat::WideFromPtr(s.data())};
    return ok;
  }
  Status Previous() {
    Status st;
    // Type 99 names no codec, so no encoder is called and the earlier texts come back. It is still
    // a full call that reloads the libraries and leaves texts of its own, so a status can be
    // fetched just once.
    Run(99, 0, TD_WIDE(""), TD_WIDE(""), &st);
    return st;
  }
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    std::ifstream f(log_);
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const auto& l : Log())
      if (l.rfind("load", 0) != 0 && l.rfind("unload", 0) != 0) calls.push_back(l);
    return calls;
  }
  void ClearLog() { fs::remove(log_); }

  fs::path dir_, cwd_, old_;
  std::string log_;
  plat::Module fat_, lib_;
#if defined(_WIN32)
  std::optional<plat::testing::ScopedEnv> path_;
#endif
  ConvertFn convert_ = nullptr;
  ReplaceFn replace_ = nullptr;
};

TEST_F(Convert, OrlaRateTable) {
  Load(kAll);
  // Of the rates tried, 20, 24, 28 and 32 have codes of their own; 22 is not rounded to a
  // neighbour but gets 32, like 0 and -20. In the logged call the 1 before the code is the value
  // behind outFileSize, the 1 after it the options.
  const std::pair<int, int> table[] = {{20, 33}, {24, 34}, {28, 35}, {32, 36}, {22, 32}, {16, 32}, {0, 32}, {-20, 32}};
  for (auto [rate, code] : table) {
    ClearLog();
    EXPECT_TRUE(Run(0, rate)) << rate;
    EXPECT_EQ(Calls(), std::vector<std::string>{"ORLAencoder in.wav|out.bin|1|" + std::to_string(code) + "|1"})
        << rate;
  }
}

TEST_F(Convert, ArgumentsAndResultsOfEachEncoder) {
  Load(kAll);
  // Success differs by encoder: ORLA takes a nonzero result, here 1 or 7, while Quarn succeeds
  // with 0 and fails with 2 or -1. Brisk is passed 5 although the rate is 24.
  struct Case {
    int32_t type, rate;
    const char* result;  // the encoder's result, null for its success value
    bool ok;
    const char* call;
  } cases[] = {
      {0, 24, nullptr, true, "ORLAencoder in.wav|out.bin|1|34|1"},
      {0, 24, "0", false, "ORLAencoder in.wav|out.bin|1|34|1"},
      {0, 24, "7", true, "ORLAencoder in.wav|out.bin|1|34|1"},
      {1, 22, nullptr, true, "HvxQuarnEncode in.wav|out.bin|22|1"},
      {1, 96, "2", false, "HvxQuarnEncode in.wav|out.bin|96|1"},
      {1, 96, "-1", false, "HvxQuarnEncode in.wav|out.bin|96|1"},
      {2, 24, nullptr, true, "HalviWAVEncoder in.wav|out.bin|5|1"},
      {2, 24, "0", false, "HalviWAVEncoder in.wav|out.bin|5|1"},
  };
  for (const auto& c : cases) {
    ClearLog();
    if (c.result)
      plat::SetEnv("TD_STUB_RESULT", c.result);
    else
      plat::SetEnv("TD_STUB_RESULT", nullptr);
    EXPECT_EQ(Run(c.type, c.rate), c.ok) << c.call << " " << (c.result ? c.result : "");
    EXPECT_EQ(Calls(), std::vector<std::string>{c.call});
    // An encoder's failure leaves no message.
    EXPECT_EQ(Previous().message, u"");
  }
}

TEST_F(Convert, EveryCallLoadsTheLibrariesAfresh) {
  Load(kAll);
  Status first, second;
  EXPECT_TRUE(Run(1, 64, TD_WIDE("a.wav"), TD_WIDE("a.mrc")));
  EXPECT_TRUE(Run(2, 0, TD_WIDE("b.wav"), TD_WIDE("b.wav2"), &first));
  EXPECT_TRUE(Run(2, 0, TD_WIDE("c.wav"), TD_WIDE("c.wav2"), &second));
  // Unloading takes place at the start of the next call, not at the end of a conversion, so three
  // calls log three rounds of loads but two of unloads. The last encoders stay loaded, which is
  // why TearDown forgets them by name.
  const std::vector<std::string> expected = {
      "load ORLA", "load Quarn", "load Brisk", "HvxQuarnEncode a.wav|a.mrc|64|1",
      "unload Quarn", "unload Brisk", "unload ORLA",
      "load ORLA", "load Quarn", "load Brisk", "HalviWAVEncoder b.wav|b.wav2|5|1",
      "unload Quarn", "unload Brisk", "unload ORLA",
      "load ORLA", "load Quarn", "load Brisk", "HalviWAVEncoder c.wav|c.wav2|5|1"};
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(first.step, u"Init conversion");
  EXPECT_EQ(first.message, u"");
}

// A later load failure overwrites the message of an earlier one, in the order ORLA, Quarn, Brisk:
// with only kOrla placed two libraries are missing and the Brisk name remains. A missing library
// fails just its own codec type.
TEST_F(Convert, MissingLibraries) {
  struct Case {
    int stubs;
    const char16_t* message;  // left by the loading step
  } cases[] = {
      {kOrla, u"Can't load HalviCodec_Brisk.dll"},
      {kOrla | kBrisk, u"Can't load HvxQuarnEnc.dll"},
      {kQuarn | kBrisk, u"Can't load HalviCodec.dll"},
      {0, u"Can't load HalviCodec_Brisk.dll"},
  };
  for (const auto& c : cases) {
    // Each case needs a new folder with its own stubs, so the fixture is restarted by hand; the
    // framework's own SetUp and TearDown pair up with the first and last of these.
    TearDown();
    SetUp();
    Load(c.stubs);
    for (int32_t type : {0, 1, 2}) {
      ClearLog();
      // For example kOrla | kBrisk is 5: type 1 gives 5 >> 1 = 2, whose low bit is 0, so Quarn is
      // absent; type 2 gives 1, present.
      const bool present = (c.stubs >> type) & 1;
      EXPECT_EQ(Run(type, 24), present) << c.stubs << " " << type;
      EXPECT_EQ(Calls().size(), present ? 1u : 0u);
      const Status st = Previous();
      EXPECT_EQ(st.step, u"Init conversion");
      EXPECT_EQ(st.message, c.message) << c.stubs;
    }
  }
}

TEST_F(Convert, MissingEntryPointFailsWithoutMessage) {
  Load(kAll, STUB_QUARN_FILE);  // a HalviCodec without ORLAencoder
  ClearLog();
  EXPECT_FALSE(Run(0, 24));
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(Previous().message, u"");
  EXPECT_TRUE(Run(1, 24));
}

// A library of an encoder's name planted in the current folder is never
// loaded; the one beside the library is, by its full path.
TEST_F(Convert, EncodersComeFromTheLibrarysFolderNotTheCurrentOne) {
  fs::copy_file(fs::path(STUB_DIR) / STUB_ORLA_FILE, cwd_ / Lib("HalviCodec"));
  Load(kQuarn | kBrisk);
  ClearLog();
  EXPECT_FALSE(Run(0, 24));
  EXPECT_TRUE(Run(1, 24));
  for (const auto& line : Log()) EXPECT_EQ(line.find("ORLA"), std::string::npos) << line;
  EXPECT_EQ(Previous().message, u"Can't load HalviCodec.dll");
}

TEST_F(Convert, PathsBecomeNarrowWithReplacements) {
  Load(kAll);
  // The tests run in the "C" locale: only ASCII is narrow.
  EXPECT_TRUE(Run(1, 32, TD_WIDE("B\u00e4r \u718a.wav"), TD_WIDE("/tmp/out\U0001F43B.mrc")));
  // A null path reaches the encoder as null rather than as an empty string; the stub logs it as
  // (null).
  EXPECT_TRUE(Run(1, 32, nullptr, TD_WIDE("x")));
#if defined(_WIN32)
  // What the ANSI code page holds of the umlaut and how many '?' the
  // emoji's two units become are the system's conversion's affair.
  const std::string source = plat::WideToNarrow(u"B\u00e4r \u718a.wav"), dest = plat::WideToNarrow(u"/tmp/out\U0001F43B.mrc");
  // Index 4 is U+718A, after B, umlaut, r and blank, so this also checks that the umlaut became
  // one byte other than '?'.
  EXPECT_EQ(source.find('?'), 4u);
#else
  const std::string source = "B?r ?.wav", dest = "/tmp/out?.mrc";
#endif
  EXPECT_EQ(Calls(), (std::vector<std::string>{"HvxQuarnEncode " + source + "|" + dest + "|32|1",
                                               "HvxQuarnEncode (null)|x|32|1"}));
}

TEST_F(Convert, IntegerExceptionIsReportedByTheNextCall) {
  // Brisk is left out so that a load message exists already: the exception's number is appended to
  // it and does not replace it.
  Load(kOrla | kQuarn);
  plat::SetEnv("TD_STUB_THROW", "7");
  EXPECT_FALSE(Run(1, 24));
  plat::SetEnv("TD_STUB_THROW", nullptr);
  Status st;
  EXPECT_TRUE(Run(1, 24, TD_WIDE("in.wav"), TD_WIDE("out.bin"), &st));
  EXPECT_EQ(st.message, u"Can't load HalviCodec_Brisk.dll ex=7");
  EXPECT_EQ(st.step, u"Init conversion");

  // replace_story hands the same texts over.
  plat::SetEnv("TD_STUB_THROW", "-3");
  EXPECT_FALSE(Run(0, 24));
  std::vector<TDWCHAR> m(TALEDECK_STATUS_CHARS), s(TALEDECK_STATUS_CHARS);
  EXPECT_EQ(replace_(1, TD_WIDE("x.wav"), m.data(), s.data()), 0);  // no player attached
  EXPECT_EQ(plat::WideFromPtr(m.data()), u"Can't load HalviCodec_Brisk.dll ex=-3");
  EXPECT_EQ(plat::WideFromPtr(s.data()), u"Init conversion");
}

TEST_F(Convert, IntegerExceptionsOfOtherTypes) {
  Load(kAll);
  // With all stubs loaded there is no load message, so the text is just the appended part with its
  // leading blank. A thrown 0 is still reported, the signed char appears as a number, and the
  // largest 64-bit value does not turn negative.
  const std::pair<const char*, const char16_t*> cases[] = {
      {"0", u" ex=0"}, {"c-5", u" ex=-5"}, {"u18446744073709551615", u" ex=18446744073709551615"}};
  for (auto [thrown, text] : cases) {
    plat::SetEnv("TD_STUB_THROW", thrown);
    EXPECT_FALSE(Run(2, 24)) << thrown;
    plat::SetEnv("TD_STUB_THROW", nullptr);
    const Status st = Previous();
    EXPECT_EQ(st.message, text) << thrown;
    EXPECT_EQ(st.step, u"Init conversion");
  }
}

TEST_F(Convert, UnknownCodecTypeFailsAfterLoading) {
  Load(kAll);
  // This call leaves encoders loaded, so that the first pass too begins with unload lines; for the
  // second pass Previous does the same.
  Run(0, 24);
  for (int32_t type : {3, -1}) {
    ClearLog();
    EXPECT_FALSE(Run(type, 24));
    EXPECT_EQ(Log(), (std::vector<std::string>{"unload Quarn", "unload Brisk", "unload ORLA", "load ORLA",
                                               "load Quarn", "load Brisk"}));
    const Status st = Previous();
    EXPECT_EQ(st.message, u"");
    EXPECT_EQ(st.step, u"Init conversion");
  }
}

}  // namespace
