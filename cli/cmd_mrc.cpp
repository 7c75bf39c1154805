// mrc: inspect and decode Quarn streams (MRC files) and cut A-B segments.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/file_kind.h"
#include "cli/json_writer.h"
#include "cli/util.h"
#include "hvxquarndec/hvxquarndec.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/wav.h"

namespace {

// Closes the library's stream however a command ends.
struct StreamCloser {
  // Quarn_CloseAudioFile takes no handle, so the open stream is state of the library itself.
  // Declare the closer before opening, so that early returns close the stream too.
  ~StreamCloser() { Quarn_CloseAudioFile(); }
};

// Returns 0 with the library's stream left open for the caller, who must hold a StreamCloser.
// Another value is an exit status to hand on, its message already given.
int OpenOrFail(const std::string& path) {
  // The decoder finds a frame sync in almost anything: refuse the player's
  // other formats by their headers first.
  std::string error;
  const cli::FileKindInfo kind = cli::RecogniseFile(path, &error);
  if (!error.empty()) return cli::Fail(error);
  // A-B files pass as well, since they open through the same library call as whole streams.
  if (kind.kind != cli::FileKind::kQuarn && kind.kind != cli::FileKind::kAbFile)
    return cli::Fail(cli::WrongKindText(path, kind, "a Quarn stream"));
  const auto codecPath = cli::CodecPath(path);
  if (!codecPath) return cli::FailCodecPath(path);
  // Three outcomes: negative when the file cannot be opened, 0 when it opens but no frame is
  // found, positive when the stream is ready.
  int32_t r = Quarn_OpenAudioFile(codecPath->c_str());
  if (r < 0) return cli::Fail("cannot open " + path);
  if (r == 0) return cli::Fail(path + " holds no Quarn stream (no MPEG audio Layer II frame)");
  return 0;
}

// Takes 0 to 4294967295. The range is tested on the wide value before the cast, because 4294967296
// would otherwise wrap to 0.
std::optional<uint32_t> ParseMs(const std::string& text) {
  auto v = cli::ParseInt(text);
  if (!v || *v < 0 || *v > 0xFFFFFFFFLL) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

int Info(const cli::Options&, const cli::Args& p) {
  const std::string& path = p.Positional()[0];
  StreamCloser closer;
  if (int r = OpenOrFail(path)) return r;
  int32_t rate = 0, kbps = 0, channels = 0, pcmRate = 0;
  uint16_t bits = 0;
  Quarn_GetMRCFormat(&rate, &kbps, &channels);
  // Writes rate and channels a second time, so the values shown are these; only kbps remains from
  // the call before.
  Quarn_GetWaveFormat(&rate, &pcmRate, &bits, &channels);
  // A result of 1 is taken as the sign of an A-B header, and it decides below whether the segment
  // length is asked for and shown.
  const bool abHeader = Quarn_RestartDecode() == 1;
  const int32_t lengthMs = Quarn_GetMRCLength();
  // The open stream is finished with here: the segment length is asked for by path. The closer's
  // own call at the end then finds nothing open.
  Quarn_CloseAudioFile();
  const int32_t segmentMs = abHeader ? Quarn_GetABFileLength(cli::CodecPath(path).value_or("").c_str()) : 0;

  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("file", path).Add("format", "MPEG audio Layer II").Add("sample_rate", rate).Add("channels", channels);
    // The PCM rate keeps one decimal because it need not be whole: 1411200 becomes 1411.2.
    j.Add("bit_rate_kbps", kbps).AddFixed("pcm_bit_rate_kbps", pcmRate / 1000.0, 1).Add("bits_per_sample", bits);
    j.AddFixed("seconds", lengthMs / 1000.0, 3).Add("ab_header", abHeader);
    // For a plain stream the key is absent, not null, so readers of the JSON should look at
    // ab_header first.
    if (abHeader) j.AddFixed("ab_segment_seconds", segmentMs / 1000.0, 3);
    j.Print();
    return 0;
  }
  cli::Printf("File:         %s\n", path.c_str());
  cli::Printf("Format:       MPEG audio Layer II (Quarn stream)%s\n", abHeader ? ", A-B file" : "");
  cli::Printf("Sample rate:  %d Hz\n", rate);
  cli::Printf("Channels:     %d\n", channels);
  cli::Printf("Bit rate:     %d kbit/s\n", kbps);
  cli::Printf("Length:       %d ms\n", lengthMs);
  if (abHeader) cli::Printf("A-B segment:  %d ms (from its header)\n", segmentMs);
  return 0;
}

// The written WAV file, as text or JSON.
void PrintWav(const std::string& out, std::int32_t lengthMs, std::int32_t rate, std::int32_t channels, bool json,
              const char* remark = "") {
  // The remark goes into the text line only; the JSON object has no field for it.
  if (json) {
    cli::JsonObject()
        .Add("output", out)
        .AddFixed("seconds", lengthMs / 1000.0, 3)
        .Add("sample_rate", rate)
        .Add("channels", channels)
        .Print();
    return;
  }
  cli::Printf("Wrote %s: %d ms, %d Hz, %d channel%s%s\n", out.c_str(), lengthMs, rate, channels, channels == 1 ? "" : "s",
              remark);
}

int Decode(const cli::Options&, const cli::Args& p) {
  const std::string& in = p.Positional()[0];
  const std::string& out = p.Positional()[1];
  // The output name is converted before the input is opened, so an unusable name fails without any
  // decoding.
  const auto codecOut = cli::CodecPath(out);
  if (!codecOut) return cli::FailCodecPath(out);
  StreamCloser closer;
  if (int r = OpenOrFail(in)) return r;
  int32_t rate = 0, kbps = 0, channels = 0;
  Quarn_GetMRCFormat(&rate, &kbps, &channels);
  // Both signs are needed for success: the library's 0 and a file that is really there under the
  // name the user gave.
  if (Quarn_TransferToWavFile(codecOut->c_str(), 1) != 0 || !plat::FileExists(out))
    return cli::Fail("cannot write " + out + cli::WriteFailureReason(out));
  // Takes off the 44-byte WAV header; an unreadable size counts as no audio. A file of 176444
  // bytes leaves 176400, which at 44100 Hz stereo is 176400 / 2 / 2 / 44100 * 1000 = 1000 ms.
  const std::int64_t bytes = plat::FileSize(out).value_or(44) - 44;
  const auto lengthMs =
      static_cast<int32_t>(rate > 0 && channels > 0 ? bytes / 2.0 / channels / rate * 1000 : 0);
  PrintWav(out, lengthMs, rate, channels, p.Has("json"));
  return 0;
}

int Ab(const cli::Options&, const cli::Args& p) {
  const std::string& in = p.Positional()[0];
  const std::string& out = p.Positional()[3];
  // Whole milliseconds, as declared.
  const uint32_t a = ParseMs(p.Positional()[1]).value_or(0), b = ParseMs(p.Positional()[2]).value_or(0);
  // Equal times are refused too, as they would enclose no audio.
  if (b <= a) return cli::UsageError("mrc ab", "B_MS must be after A_MS");
  const auto codecOut = cli::CodecPath(out);
  if (!codecOut) return cli::FailCodecPath(out);
  const bool json = p.Has("json");
  StreamCloser closer;
  if (int r = OpenOrFail(in)) return r;
  int32_t first = 0, last = 0;
  ABHeader h{};
  {
    // The decoder's own lines would break the one JSON line.
    std::optional<cli::ParkedStream> quiet;
    // Descriptor 1 is standard output. In text mode the optional stays empty and the decoder's
    // lines pass through; with JSON the end of this scope restores the output before the object is
    // printed.
    if (json) quiet.emplace(1);
    if (Quarn_GenABFile(a, b, codecOut->c_str()) != 1) {
      // Needed explicitly: the return expression runs cli::Fail before the scope's destructors
      // would restore the output.
      quiet.reset();
      return cli::Fail("cannot write " + out + cli::WriteFailureReason(out));
    }
    // Uses the same two times as the file just written, so the frames and words reported are those
    // of that segment.
    Quarn_GetABInfo(a, b, &first, &last, &h);
  }
  if (json) {
    cli::JsonObject()
        .Add("file", in)
        .Add("output", out)
        .AddFixed("a_seconds", a / 1000.0, 3)
        .AddFixed("b_seconds", b / 1000.0, 3)
        .Add("frames", static_cast<unsigned>(h.frameCount))
        .Add("first_word", first)
        .Add("last_word", last)
        .Add("start_bit", static_cast<unsigned>(h.startBit))
        .Add("data_words", static_cast<unsigned>(h.wordCount))
        .Print();
    return 0;
  }
  cli::Printf("Wrote %s: %u frames, words %d..%d of %s, start bit %u, %u data words\n", out.c_str(),
              static_cast<unsigned>(h.frameCount), first, last, in.c_str(), static_cast<unsigned>(h.startBit),
              static_cast<unsigned>(h.wordCount));
  return 0;
}

// Works by path instead of through OpenOrFail, and gathers the whole segment in memory, because
// the WAV header needs the final size before anything is written.
int DecodeAb(const cli::Options&, const cli::Args& p) {
  const std::string& in = p.Positional()[0];
  const std::string& out = p.Positional()[1];
  const auto codecIn = cli::CodecPath(in);
  if (!codecIn) return cli::FailCodecPath(in);
  // Only a missing file ends here. One that exists but has no usable header goes on to the loop,
  // where a negative first result gives the clearer message.
  if (Quarn_GetABFileLength(codecIn->c_str()) == -1 && !plat::FileExists(in)) return cli::Fail("cannot open " + in);

  StreamCloser closer;
  // The loop passes the same path every time, so the position in the segment is kept by the
  // library and has to be reset before the first call.
  Quarn_RestartDecode();
  std::vector<std::uint8_t> data;
  // A Layer II frame has 1152 samples per channel, so 2304 values hold one stereo frame.
  std::vector<int16_t> buf(2304);
  int32_t r = 0;
  for (;;) {
    // A positive result counts 16-bit values over all channels, 0 is the regular end, and a
    // negative one is a failure or an early end.
    r = Quarn_DecodeABFile(codecIn->c_str(), buf.data());
    if (r <= 0) break;
    const std::size_t at = data.size();
    data.resize(at + 2 * static_cast<std::size_t>(r));
    // WAV samples are little-endian, so each value is stored in that order whatever the host's own
    // order is.
    for (int32_t i = 0; i < r; ++i)
      plat::StoreLe16(&data[at + 2 * static_cast<std::size_t>(i)], static_cast<uint16_t>(buf[static_cast<std::size_t>(i)]));
  }
  // A negative result after some audio is no failure: what was decoded is still written, and the
  // printed line carries a remark.
  if (r < 0 && data.empty()) return cli::Fail(in + " is not a readable A-B file");
  int32_t rate = 0, pcmRate = 0, channels = 0;
  uint16_t bits = 0;
  Quarn_GetWaveFormat(&rate, &pcmRate, &bits, &channels);

  const auto h = plat::wav::CanonicalHeader(
      plat::wav::PcmFormat::Pcm16(static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate)), data.size());
  // Tested before the output is opened, so audio that is too long leaves an existing file
  // untouched.
  if (!h) return cli::Fail(in + " decodes to more audio than a WAV file can hold");
  plat::File f = plat::File::Open(out, plat::File::Mode::kCreate);
  if (!f) return cli::Fail("cannot create " + out);
  plat::TempFile cleanup(out);
  // Close is part of the test because buffered data may only reach the disk then. The cleanup is
  // released once all three steps have succeeded.
  if (!f.Write(h->data(), h->size()) || !f.Write(data.data(), data.size()) || !f.Close()) return cli::Fail("cannot write " + out);
  cleanup.Release();
  // The same sum as in Decode, but without taking off a header, since data holds samples only.
  const double ms = channels > 0 && rate > 0 ? data.size() / 2.0 / channels / rate * 1000 : 0;
  PrintWav(out, static_cast<std::int32_t>(ms), rate, channels, p.Has("json"),
           r < 0 ? " (the stream ended before the segment's last frame)" : "");
  return 0;
}

void Declare(CLI::App& app, std::vector<std::string> positionals) {
  for (const auto& name : positionals) {
    CLI::Option* o = cli::Positional(app, name, "");
    // The name's ending selects the check. Its bounds equal those of ParseMs, so the fallback to 0
    // in Ab is not reached by declared input.
    if (name.ends_with("_MS")) o->check(cli::IntRange(0, 0xFFFFFFFFLL, "must be whole milliseconds"));
  }
  cli::JsonFlag(app);
}

cli::Registrar info{{"mrc info", "Show the format and length of an MRC or A-B file",
                     "Opens FILE as a Quarn stream and prints its sample rate, channels, bit rate and\n"
                     "length in milliseconds (seconds in JSON); for an A-B file also the segment length\n"
                     "from its header.",
                     [](CLI::App& app) { Declare(app, {"FILE"}); }, Info}};
cli::Registrar decode{{"mrc decode", "Decode an MRC or A-B file into a 16-bit PCM WAV file",
                       "Decodes every frame of IN and writes OUT.wav with the stream's rate and channels.",
                       [](CLI::App& app) { Declare(app, {"IN", "OUT.wav"}); }, Decode}};
// The order of these names fixes the indexes Ab reads: A_MS is 1, B_MS is 2 and OUT is 3.
cli::Registrar ab{{"mrc ab", "Cut the frames between two times into an A-B file",
                   "Maps A_MS and B_MS (milliseconds) to frames of IN, writes the A-B file OUT (18-byte\n"
                   "header and the segment's stream words, still masked) and prints the segment\n"
                   "position. The decoder's own diagnostic lines appear on standard output too (not\n"
                   "with --json, which prints one JSON object).",
                   [](CLI::App& app) { Declare(app, {"IN", "A_MS", "B_MS", "OUT"}); }, Ab}};
cli::Registrar decodeAb{{"mrc decode-ab", "Decode an A-B file frame by frame into a WAV file",
                         "Decodes the frames an A-B file's header counts and writes them as OUT.wav.",
                         [](CLI::App& app) { Declare(app, {"IN", "OUT.wav"}); }, DecodeAb}};

}  // namespace
