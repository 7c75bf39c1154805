// The host with real audio files that ffmpeg makes in the test: any format
// in, honest sizes, titles, equaliser checks and file kinds.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "testkit/test_audio.h"

namespace {

// Runs the taledeck program as a child process and judges it by its exit status, its printed text
// and the files it leaves. The fixture gives a test a blank player image and a temporary folder;
// ffmpeg makes the inputs there, On points a command at the image and Host runs it. Stories put by
// one command stay in the image for the next, so the order of commands within a test matters. The
// tests expect status 0 for success, 1 for input or work that fails and 2 for a wrong command
// line.
const std::string kHost = TD_BIN_DIR "/" + plat::testing::ExecutableName("taledeck");

// Puts the program's path before the arguments and hands back what testkit::Run returns, which the
// tests compare with exit statuses. The text captured in output holds standard error as well as
// standard output, so a test that wants only the JSON has to skip the notes.
int Host(const std::vector<std::string>& args, std::string* output = nullptr) {
  std::vector<std::string> argv{kHost};
  argv.insert(argv.end(), args.begin(), args.end());
  return testkit::Run(argv, output);
}

// GoogleTest builds a new fixture object for each test and SetUp writes the image afresh, so slot
// numbers start from an empty player every time and no test may count on stories another has put.
class HostAudio : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests need no checks of their
  // own for TaleDeck or ffmpeg.
  void SetUp() override {
#if !TD_HAVE_TALEDECK || !TD_HAVE_FWPORT
    GTEST_SKIP() << "this build has no TaleDeck or no emulated player";
#endif
    if (!testkit::HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg tool";
    image = dir.File("player.img");
    // 8 << 20 is 8388608 bytes, or 8 MiB, all ones as erased flash reads. The tests put stories
    // straight onto it with no create step first. The stream is a temporary, closed at the end of
    // this statement, so the bytes are written before the host opens the file.
    std::ofstream(image, std::ios::binary) << std::string(8 << 20, '\xFF');
  }
  // Makes a 330 Hz sine of the given length. ffmpeg picks the container from the extension of name
  // unless the options hold -f. It fails the test with EXPECT, since ASSERT cannot be used in a
  // function that returns a value.
  std::string Make(const std::string& name, double seconds, const std::vector<std::string>& options) {
    const std::string path = dir.File(name);
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=330:duration=" + std::to_string(seconds)};
    // ffmpeg applies options to the file that follows them: these must stand after the input and
    // before the output path, or they would be taken for the input's.
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    EXPECT_EQ(testkit::Run(argv), 0) << name;
    return path;
  }
  // Takes its own copy of the arguments and puts --image in front, ahead of the command word.
  // Without it a command would not work on this test's image.
  std::vector<std::string> On(std::vector<std::string> args) {
    args.insert(args.begin(), {"--image", image});
    return args;
  }
  testkit::TempDir dir;
  std::string image;
};

TEST_F(HostAudio, PutTakesEveryCommonFormatWithEveryCodec) {
  struct Case {
    const char* file;
    std::vector<std::string> options;
    const char* codec;
  } cases[] = {
      {"song.mp3", {"-ar", "44100"}, "orla"},       {"song.m4a", {"-c:a", "aac"}, "quarn"},
      {"song.ogg", {"-c:a", "libvorbis"}, "brisk"}, {"song.opus", {"-c:a", "libopus"}, "orla"},
      {"song.flac", {"-ar", "96000"}, "orla"},      {"song.aiff", {"-ar", "88200"}, "quarn"},
      {"s24.wav", {"-c:a", "pcm_s24le", "-ar", "37800"}, "orla"},
      {"f32.wav", {"-c:a", "pcm_f32le", "-ar", "192000"}, "brisk"},
  };
  // Counts the files put so far; the title takes the old value and the slot the new one, so the
  // first file is t0 in slot 1 and the eighth t7 in slot 8.
  int n = 0;
  for (const Case& c : cases) {
    const std::string title = "t" + std::to_string(n++);  // each in slot n
    std::string out;
    ASSERT_EQ(Host(On({"put", std::to_string(n), Make(c.file, 1.0, c.options), "--codec", c.codec, "--title", title, "--json"}), &out),
              0)
        << c.file << ": " << out;
  }
  std::string list;
  ASSERT_EQ(Host(On({"list", "--json"}), &list), 0);
  // Reads the list only after the last put, so it also shows that later stories left the earlier
  // ones in their slots with their titles.
  for (int i = 0; i < n; ++i) EXPECT_NE(list.find("\"slot\": " + std::to_string(i + 1) + ", \"title\": \"t" + std::to_string(i) + "\""), std::string::npos) << list;
}

TEST_F(HostAudio, RefusesWhatCannotWorkBeforeTouchingThePlayer) {
  const std::string song = Make("song.mp3", 1.0, {});
  const std::string empty = dir.File("empty.wav");
  // A WAV with a header but no samples: it opens as audio, and the refusal has to come from its
  // emptiness.
  ASSERT_TRUE(testkit::WriteWav(empty, testkit::Pcm{}));
  std::string twoBands = dir.File("two.ini");
  // Two bands only, so the first thing lacking is the third band's freqC. The same file is given
  // to put as --eq and to tone as --settings, which must refuse it with the same words.
  std::ofstream(twoBands) << "[Band1]\nfreqC=100\ngain=1\n[Band2]\nfreqC=200\ngain=1\n";
  // The long file shows that the size of the story counts, not that of the input: at 8 kbit/s the
  // MP3 is about 2.4 MB and would fit, but 2400 s at 32 kbit/s make 9600000 bytes, which is 9.2
  // MiB.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"put", "1", empty}, 1, "no audio samples"},
      {{"put", "1", song, "--eq", twoBands}, 1, "[Band3] has no freqC"},
      {{"tone", song, dir.File("t.wav"), "--settings", twoBands}, 1, "[Band3] has no freqC"},
      {{"put", "1", song, "--title", "two\tparts"}, 2, "control character"},
      // 40 minutes at 32 kbit/s cannot fit on 8 MiB.
      {{"put", "1", Make("long.mp3", 2400, {"-ar", "8000", "-b:a", "8k"}), "--rate", "32"}, 1, "needs about 9.2 MiB"},
  };
  // The list as it stands before the refusals. It is compared as whole text at the end, so a
  // changed slot, title or size would show.
  const std::string before = [&] {
    std::string l;
    Host(On({"list", "--json"}), &l);
    return l;
  }();
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Host(On(c.args), &out), c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  std::string after;
  Host(On({"list", "--json"}), &after);
  EXPECT_EQ(after, before);
}

TEST_F(HostAudio, TitlesAreCutAtWholeCharacters) {
  // One letter and seven bears of four bytes each, 29 bytes in all. The letter shifts the bears so
  // that they end at bytes 5, 9 and so on up to 29: a plain cut at a multiple of four would split
  // one.
  const std::string bears = "a\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB"
                            "\xF0\x9F\x90\xBB\xF0\x9F\x90\xBB";
  std::string out;
  ASSERT_EQ(Host(On({"put", "1", Make("song.mp3", 0.5, {}), "--title", bears}), &out), 0) << out;
  EXPECT_NE(out.find("note: the title is cut"), std::string::npos) << out;
  ASSERT_EQ(Host(On({"list", "--json"}), &out), 0);
  // 1 + 6 * 4 = 25 bytes: the letter and six whole bears. The closing quote in the search makes
  // sure that the title ends there, with no piece of the seventh bear behind it.
  EXPECT_NE(out.find("\"" + bears.substr(0, 1 + 6 * 4) + "\""), std::string::npos) << out;
}

// A file cut in half is taken with a warning; the length read is set against
// the one the container states, and only where it states one (an ADTS
// stream's length is FFmpeg's guess from the file's size).
TEST_F(HostAudio, TruncatedInputIsTakenWithAWarning) {
  // The patterns are regular expressions, not plain text: half of a 4 s file reads as 1.xx or 2.xx
  // s, depending on where the last whole packet ends.
  struct Case {
    const char* file;
    std::vector<std::string> options;
    const char* says;
  } cases[] = {
      {"cut.mp3", {"-b:a", "64k"}, R"(cut\.mp3 is cut short or damaged: read [12]\.\d\d s of the 4\.\d\d s its header gives)"},
      {"cut.aac", {"-c:a", "aac", "-f", "adts"}, R"(cut\.aac is damaged: read [12]\.\d\d s, skipping 1 damaged packets)"},
  };
  for (const Case& c : cases) {
    const std::string path = Make(c.file, 4.0, c.options);
    std::string bytes;
    {
      // The inner block closes the reading stream before the same path is opened again and emptied
      // for writing.
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    std::string out;
    // The damage must not make put fail, so the status is 0 and the warning is looked for in the
    // text. The second round puts to slot 1 again, which already holds the first story.
    ASSERT_EQ(Host(On({"put", "1", path, "--title", "cut"}), &out), 0) << c.file << ": " << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(c.says))) << c.file << ": " << out;
  }
}

TEST_F(HostAudio, FileKindsAreToldByTheirHeaders) {
  const std::string wav = dir.File("speech.wav");
  ASSERT_TRUE(testkit::WriteWav(wav, testkit::Pcm{1, 16000, testkit::SpeechLike(16000, 0.5)}));
  ASSERT_EQ(Host({"orla", "encode", wav, dir.File("s.orla")}), 0);
  ASSERT_EQ(Host({"convert", wav, dir.File("s.mrc"), "--codec", "quarn"}), 0);
  ASSERT_EQ(Host({"convert", wav, dir.File("s.ima"), "--codec", "brisk"}), 0);
  // The Brisk file is named .ima, yet must be told as a WAV, so the extension cannot be what
  // decides. The MP3 stands for a file of none of the known kinds.
  struct Case {
    std::string file;
    const char* kind;
  } cases[] = {{dir.File("s.orla"), "ORLA"},
               {dir.File("s.mrc"), "Quarn (MRC)"},
               {dir.File("s.ima"), "Brisk WAV"},
               {wav, "WAV (16-bit PCM)"},
               {Make("x.mp3", 0.2, {}), "other file"}};
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(Host({"info", c.file, "--json"}), 0);
    Host({"info", c.file, "--json"}, &out);
    // The search leaves out the quote after the kind, so text that goes on after these words still
    // matches.
    EXPECT_NE(out.find(std::string("\"kind\": \"") + c.kind), std::string::npos) << out;
  }
  std::string out;
  EXPECT_EQ(Host({"mrc", "info", dir.File("s.orla")}, &out), 1);
  EXPECT_NE(out.find("not a Quarn stream"), std::string::npos) << out;
  EXPECT_EQ(Host({"mrc", "decode", dir.File("s.orla"), dir.File("noise.wav")}), 1);
  // A refused decode must leave no output behind: a file made from the wrong kind of stream would
  // be noise that looks like a result.
  EXPECT_FALSE(std::ifstream(dir.File("noise.wav")));
  EXPECT_EQ(Host({"orla", "decode", dir.File("s.mrc"), dir.File("o.wav")}, &out), 1);
}

// Every command that prints a result in JSON uses snake_case keys; list
// names each story's codec, rate and length; export --wav decodes it.
TEST_F(HostAudio, JsonKeysListFormatsAndExportAsWav) {
  const std::string song = Make("song.mp3", 2.0, {});
  // The expected rates follow from the codec: Brisk has 4 bits a sample, and 44100 * 4 is 176.4
  // kbit/s, which the block headers bring to 177.
  struct Put {
    const char* slot;
    const char* codec;
    const char* kbps;
  } puts[] = {{"1", "orla", "24"}, {"2", "quarn", "64"}, {"3", "brisk", "177"}};  // Brisk keeps the 44.1 kHz
  // Gathers the JSON of every command run with --json below, for the check of the keys at the end.
  std::vector<std::string> outputs;
  for (const Put& p : puts) {
    std::string out;
    ASSERT_EQ(Host(On({"put", p.slot, song, "--codec", p.codec, "--title", p.codec, "--json"}), &out), 0) << out;
    outputs.push_back(out);
  }
  std::string list;
  ASSERT_EQ(Host(On({"list", "--json"}), &list), 0);
  for (const Put& p : puts) {
    const std::string row = "\"title\": \"" + std::string(p.codec) + "\"";
    const std::size_t at = list.find(row);
    ASSERT_NE(at, std::string::npos) << list;
    // Cuts the text from the title to the end of its object, so that the codec and rate found are
    // this story's and not a neighbour's. This needs the title to come before them in the row.
    const std::string rest = list.substr(at, list.find('}', at) - at);
    EXPECT_NE(rest.find("\"codec\": \"" + std::string(p.codec) + "\", \"bit_rate_kbps\": " + p.kbps), std::string::npos)
        << rest;
    EXPECT_NE(rest.find("\"seconds\": 2."), std::string::npos) << rest;  // about the song's 2 s
    const std::string wav = dir.File(std::string(p.codec) + ".wav");
    std::string out;
    ASSERT_EQ(Host(On({"export", p.slot, wav, "--wav", "--json"}), &out), 0) << out;
    // Kept before the next command reuses out: info is run there without --json, and its plain
    // text would fail the key check.
    outputs.push_back(out);
    ASSERT_EQ(Host({"info", wav}, &out), 0);
    EXPECT_NE(out.find("WAV (16-bit PCM)"), std::string::npos) << out;
  }
  outputs.push_back(list);
  const std::string orla = dir.File("s.orla"), mrc = dir.File("s.mrc"), back = dir.File("back.wav");
  // The order counts. convert writes the ORLA and Quarn files that the later lines read, and
  // remove finds a story in slot 4 only because move has just brought it there from slot 1. The
  // last command names an image of its own, after the one that On adds.
  const std::vector<std::vector<std::string>> commands = {
      {"status", "--json"},        {"flash", "info", "--json"},   {"flash", "check", "--json"},
      {"flash", "defrag", "--json"}, {"convert", song, orla, "--json"}, {"convert", song, mrc, "--codec", "quarn", "--json"},
      {"orla", "info", orla, "--json"}, {"orla", "decode", orla, back, "--json"}, {"mrc", "info", mrc, "--json"},
      {"mrc", "decode", mrc, back, "--json"}, {"rename", "1", "Story", "--json"}, {"move", "1", "4", "--json"},
      {"remove", "4", "--json"},   {"info", song, "--json"},     {"version", "--json"},
      {"mrc", "ab", mrc, "0", "500", dir.File("s.ab"), "--json"},
      {"--image", dir.File("new.img"), "flash", "create", "--size", "16M", "--json"},
  };
  for (const auto& c : commands) {
    std::string out;
    EXPECT_EQ(Host(On(c), &out), 0) << c[0] << " " << c[1] << ": " << out;
    outputs.push_back(out);
  }
  const std::regex key("\"([^\"]*)\":");
  for (const std::string& both : outputs) {
    // Notes on standard error come first in the captured text.
    const std::size_t start = both.find("\n{") != std::string::npos && both.front() != '{' ? both.find("\n{") + 1 : 0;
    const std::string out = both.substr(start);
    EXPECT_EQ(out.front(), '{') << both;
    // The iterator keeps pointers into out, so the text must be a named string that outlives the
    // loop.
    for (auto it = std::sregex_iterator(out.begin(), out.end(), key); it != std::sregex_iterator(); ++it) {
      const std::string k = (*it)[1].str();
      // regex_match tests the whole key: bit_rate_kbps passes, while bitRate, a leading capital or
      // a trailing underscore fails.
      EXPECT_TRUE(std::regex_match(k, std::regex("[a-z][a-z0-9]*(_[a-z0-9]+)*"))) << k << " in " << out;
      // One vocabulary: titles, seconds, kbit/s and sample rates by these names only.
      for (const char* old : {"length_ms", "bit_rate", "rate", "new_name", "pcm_bit_rate"}) EXPECT_NE(k, old) << out;
      // Output that tells a version may use the key name; elsewhere name is refused, as a story's
      // name goes by title.
      if (out.find("\"version\"") == std::string::npos) {
        EXPECT_NE(k, "name") << out;
      }
    }
  }
}

// The ORLA path end to end: convert and put bring a 1 kHz sine to 16 kHz
// exactly (the story decoded back holds the input's length at 16 kHz, the
// sine at its frequency and close to the ideal one), whether the file
// names its channel layout or not. Restarting the resampler on every
// decoded frame shifted the sine by half a hertz and left about 0 dB.
TEST_F(HostAudio, OrlaKeepsTheSoundOfEveryInput) {
  struct Case {
    const char* name;
    int rate, channels;
    std::vector<std::string> options;
    bool put;  // through the tone library into a story, else convert
  } cases[] = {
      {"s48.wav", 48000, 1, {"-c:a", "pcm_s16le"}, false},
      {"s22.wav", 22050, 2, {"-c:a", "pcm_s16le"}, false},
      {"f48.flac", 48000, 1, {}, false},
      {"s22p.wav", 22050, 1, {"-c:a", "pcm_s16le"}, true},
      {"f88p.flac", 88200, 2, {}, true},
  };
  int slot = 0;
  for (const Case& c : cases) {
    const std::string sine = "0.5*sin(2*PI*1000*t)";
    const std::string in = dir.File(c.name);
    // Built here and not with Make, since the rate and the channels are set in the source itself.
    // In aevalsrc a | parts the channels; both carry the same sine, so mixing them down to mono
    // does not change its pitch.
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "aevalsrc=" + sine + (c.channels == 2 ? "|" + sine : "") +
                                      ":s=" + std::to_string(c.rate) + ":d=2"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(in);
    ASSERT_EQ(testkit::Run(argv), 0) << c.name;
    const std::string orla = in + ".orla", back = in + ".back.wav";
    std::string out;
    // Both branches end in a decoded WAV at back, so the checks below serve both paths. Only put
    // uses up a slot.
    if (c.put) {
      const std::string at = std::to_string(++slot);
      ASSERT_EQ(Host(On({"put", at, in, "--title", c.name}), &out), 0) << c.name << ": " << out;
      ASSERT_EQ(Host(On({"export", at, back, "--wav"}), &out), 0) << c.name << ": " << out;
    } else {
      ASSERT_EQ(Host({"convert", in, orla}, &out), 0) << c.name << ": " << out;
      ASSERT_EQ(Host({"orla", "decode", orla, back}, &out), 0) << c.name << ": " << out;
    }
    const auto pcm = testkit::ReadWav(back);
    ASSERT_TRUE(pcm) << c.name;
    ASSERT_EQ(pcm->sampleRate, 16000) << c.name;
    // 2 s at 16000 Hz. The length fills whole frames of 320 samples, so no padding at the end can
    // excuse a different count.
    EXPECT_EQ(pcm->frames(), 32000u) << c.name;  // 100 whole ORLA frames
    const testkit::SineFit fit = testkit::FitSine(pcm->samples, 16000, 1000.0, 320);
    // The tolerance is a fiftieth of the half hertz by which a restarted resampler shifts the
    // sine. The 30 dB below ask that the error hold no more than a thousandth of the sine's power.
    EXPECT_NEAR(fit.hz, 1000.0, 0.01) << c.name;
    EXPECT_GT(fit.snrDb, 30.0) << c.name;
  }
}

// A Brisk story above 48 kHz tells its bit rate in kbit/s, one brought
// down with --sample-rate holds that rate, and the option is refused out
// of its range and with the other codecs.
TEST_F(HostAudio, BriskSampleRateAndBitRate) {
  // Above the 48000 Hz that --sample-rate allows, so the first put shows that the option's limit
  // does not bind a story that keeps its input's rate.
  const std::string song = Make("song.flac", 1.0, {"-ar", "88200"});
  std::string out;
  ASSERT_EQ(Host(On({"put", "1", song, "--codec", "brisk", "--title", "high"}), &out), 0) << out;
  ASSERT_EQ(Host(On({"put", "2", song, "--codec", "brisk", "--sample-rate", "16000", "--title", "low"}), &out), 0)
      << out;
  std::string list;
  // One second at 88200 Hz takes 22 blocks, 45056 bytes, and at 16000 Hz 32 blocks, 8192 bytes;
  // each size listed is 1024 more. The rates come from the blocks: 16000 / 505 * 256 * 8 is 64.9
  // kbit/s, given as 65.
  ASSERT_EQ(Host(On({"list", "--json"}), &list), 0);
  // 2048-byte blocks of 4089 samples at 88.2 kHz; 256 of 505 at 16 kHz.
  EXPECT_NE(list.find(R"("title": "high", "size": 46080, "codec": "brisk", "bit_rate_kbps": 353, "seconds": 1.000)"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find(R"("title": "low", "size": 9216, "codec": "brisk", "bit_rate_kbps": 65, "seconds": 1.000)"),
            std::string::npos)
      << list;
  // Without --wav the story comes out as it is stored, so info reads the rate that the Brisk data
  // itself carries.
  ASSERT_EQ(Host(On({"export", "2", dir.File("low.wav")}), &out), 0) << out;
  ASSERT_EQ(Host({"info", dir.File("low.wav")}, &out), 0);
  EXPECT_NE(out.find("16000 Hz, mono"), std::string::npos) << out;

  struct Case {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{"--sample-rate", "7999"}, "--sample-rate must be 8000 to 48000 Hz"},
      {{"--sample-rate", "48001"}, "--sample-rate must be 8000 to 48000 Hz"},
      {{"--sample-rate", "16k"}, "--sample-rate must be 8000 to 48000 Hz"},
      {{"--sample-rate", "16000", "--codec", "orla"}, "--sample-rate applies to --codec brisk only"},
      {{"--sample-rate", "16000", "--codec", "quarn"}, "--sample-rate applies to --codec brisk only"},
  };
  for (const Case& c : refused) {
    // The case's options go last, so a --codec in them must override the brisk given here for the
    // refusal to name the codec.
    std::vector<std::string> args{"put", "3", song, "--codec", "brisk"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Host(On(args), &out), 2) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}

// A Brisk story that does not fit names the highest sample rate at which
// it would (silence in FLAC: long, yet quick to make).
TEST_F(HostAudio, BriskThatDoesNotFitNamesTheRateThatWould) {
  // At 8000 Hz, with 505 samples in 256 bytes, a second takes about 4055 bytes: 1800 s come to 7.0
  // MiB and fit into the 7.8 MiB free, while 2400 s come to 9.3 MiB and do not, so there is no
  // rate to name.
  struct Case {
    int seconds;
    const char* says;
  } cases[] = {
      {1800, "the story does not fit: 1800 s of Brisk needs about 38.0 MiB, the player has 7.8 MiB free; at "
             "--sample-rate 8000 it would fit (about 7.0 MiB)"},
      {600, "; at --sample-rate 24000 it would fit (about 6.9 MiB)"},
      {2400, "; it does not fit even at --sample-rate 8000"},
  };
  for (const Case& c : cases) {
    const std::string flac = dir.File("long" + std::to_string(c.seconds) + ".flac");
    ASSERT_EQ(testkit::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t",
                            std::to_string(c.seconds), "-c:a", "flac", flac}),
              0);
    std::string out;
    // A refused story takes no room, so each case meets the same empty player and the same free
    // space.
    EXPECT_EQ(Host(On({"put", "1", flac, "--codec", "brisk"}), &out), 1) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}

// convert and put read --rate alike: an ORLA rate it does not have is
// refused by both, a Quarn rate or sample rate that the stream moves is
// named in one line by both.
TEST_F(HostAudio, ConvertAndPutAgreeOnRates) {
  // 31 lies within the general range of --rate but is not a rate ORLA has, while 0 is outside the
  // range itself, hence two different messages. The cases with status 0 go through and only tell
  // what was changed or left unused.
  struct Case {
    int inputRate;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> says;
  } cases[] = {
      {16000, {"--rate", "31"}, 2, {"ORLA takes --rate 16, 20, 24, 28 or 32"}},
      {16000, {"--rate", "0"}, 2, {"--rate must be a bit rate in kbit/s (1 to 1000)"}},
      {16000, {"--codec", "quarn", "--rate", "100"}, 0, {"note: Quarn at 16000 Hz mono takes 64 kbit/s, not 100\n"}},
      {8000, {"--codec", "quarn"}, 0, {"note: Quarn streams run at 16000 to 48000 Hz: the input's 8000 Hz is brought to 16000 Hz\n"}},
      {11025, {"--codec", "quarn"}, 0, {"note: Quarn streams run at 16000 to 48000 Hz: the input's 11025 Hz is brought to 16000 Hz\n"}},
      {88200, {"--codec", "quarn"}, 0, {"note: Quarn streams run at 16000 to 48000 Hz: the input's 88200 Hz is brought to 48000 Hz\n"}},
      {44100, {"--codec", "brisk", "--rate", "64"}, 0, {"note: --rate is not used by brisk"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string in = Make("in" + std::to_string(n++) + ".wav", 0.5, {"-ar", std::to_string(c.inputRate)});
    // The two command lines differ only in where the story goes, so with the same options added
    // they must give the same status and the same words.
    std::vector<std::string> put{"put", "1", in}, convert{"convert", in, in + ".out"};
    put.insert(put.end(), c.options.begin(), c.options.end());
    convert.insert(convert.end(), c.options.begin(), c.options.end());
    for (const auto& args : {put, convert}) {
      std::string out;
      EXPECT_EQ(Host(On(args), &out), c.status) << args[0] << " " << in << ": " << out;
      for (const std::string& line : c.says) {
        EXPECT_NE(out.find(line), std::string::npos) << args[0] << ": " << out;
        // Said once.
        EXPECT_EQ(out.find(line), out.rfind(line)) << args[0] << ": " << out;
      }
    }
  }
}

// A write that fails names the path and the system's reason.
TEST_F(HostAudio, WriteErrorsNameThePathAndTheReason) {
  const std::string song = Make("song.mp3", 1.0, {});
  const std::string speech = std::string(TD_TEST_DATA_DIR) + "/data/speech16k.wav";
  // The folder is never made, so opening the output fails with the system's "No such file or
  // directory".
  const std::string missing = dir.File("no-such-folder/out");
  const std::vector<std::vector<std::string>> commands = {
      {"convert", speech, missing},          {"convert", speech, missing, "--codec", "quarn"},
      {"convert", song, missing, "--codec", "brisk"}, {"tone", speech, missing},
      {"tone", song, missing},               {"export", "1", missing},
  };
  // export needs a story in slot 1; without this put it would fail for want of one and not on the
  // write.
  ASSERT_EQ(Host(On({"put", "1", song})), 0);
  for (const auto& c : commands) {
    std::string out;
    EXPECT_EQ(Host(On(c), &out), 1) << c[0];
    // Looks for the folder only and not the file name, so the message may name another file in the
    // same folder.
    EXPECT_NE(out.find(dir.File("no-such-folder/")), std::string::npos) << out;
    EXPECT_NE(out.find(": No such file or directory"), std::string::npos) << out;
  }
}

// A full temporary folder is named as such, never a work file in it: a
// tmpfs of 64 KiB mounted in a private namespace stands for it.
TEST_F(HostAudio, AFullTemporaryFolderIsNamed) {
  const std::string small = dir.File("small");
  ASSERT_EQ(testkit::Run({"mkdir", "-p", small}), 0);
  const std::string mount = "mount -t tmpfs -o size=64k none '" + small + "'";
  // Tries the mount once and skips where the system does not let an ordinary user make namespaces.
  // The mount ends with that process, so each command below has to mount its own.
  if (testkit::Run({"unshare", "-rm", "sh", "-c", mount}) != 0) GTEST_SKIP() << "no private mounts here";
  const std::string song = Make("song.mp3", 5.0, {});
  const std::string big = dir.File("big.bin");
  // 200000 bytes, about three times the 65536 that the small folder can hold.
  std::ofstream(big, std::ios::binary) << std::string(200000, '\x5A');
  const std::vector<std::string> commands[] = {
      {"put", "1", song}, {"put", "1", song, "--codec", "quarn"}, {"replace", "1", big}};
  for (const auto& c : commands) {
    // The && keeps the host from running against the ordinary folder if the mount fails, and exec
    // puts the host in the shell's place, so the status seen is its own. Arguments are wrapped in
    // single quotes, so none of them may contain one.
    std::string run = mount + " && TMPDIR='" + small + "' exec '" + kHost + "' --image '" + image + "'";
    for (const auto& a : c) run += " '" + a + "'";
    std::string out;
    EXPECT_EQ(testkit::Run({"unshare", "-rm", "sh", "-c", run}, &out), 1) << c[0];
    EXPECT_NE(out.find("cannot write in the temporary folder " + small + ": No space left on device"), std::string::npos)
        << out;
  }
}

// Uses no fixture: these commands need neither an image nor ffmpeg, so the test runs where the
// others are skipped.
TEST(HostFlags, VersionImageValueAndCompletion) {
  std::string out;
  EXPECT_EQ(Host({"--version"}, &out), 0);
  // rfind from position 0 can only match at the very start, so this asks that the text begin with
  // the program's name.
  EXPECT_EQ(out.rfind("taledeck ", 0), 0u);
  EXPECT_EQ(Host({"version", "--json"}, &out), 0);
  EXPECT_NE(out.find("\"version\": "), std::string::npos);
  EXPECT_EQ(Host({"--image"}, &out), 2);
  EXPECT_NE(out.find("--image needs a value"), std::string::npos) << out;
  EXPECT_EQ(Host({"completion", "bash"}, &out), 0);
  EXPECT_NE(out.find("complete -o filenames -F _taledeck taledeck"), std::string::npos);
  // The whole option list of put in its order: an option added, dropped or moved there has to be
  // changed here too.
  EXPECT_NE(out.find("'put') opts='--first-free --position --codec --rate --sample-rate --title --eq --json --dry-run --help'"), std::string::npos) << out;
  EXPECT_EQ(Host({"man"}, &out), 0);
  EXPECT_NE(out.find(".SS \"put SLOT AUDIO"), std::string::npos);
}

}  // namespace
