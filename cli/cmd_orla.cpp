// orla encode / decode / info: the ORLA codec library from the command line.
#ifdef TD_HAVE_HALVICODEC

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "cli/file_kind.h"
#include "cli/util.h"
#include "cli/json_writer.h"
#include "halvicodec/halvicodec.h"
#include "halvicodec/orla_scan.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// An exit status when `path` is not an ORLA file.
std::optional<int> RefuseOtherKinds(const std::string& path) {
  std::string error;
  // The error is looked at before the kind, so a file that cannot be read is not reported as one
  // of the wrong kind.
  const cli::FileKindInfo kind = cli::RecogniseFile(path, &error);
  if (!error.empty()) return cli::Fail(error);
  if (kind.kind != cli::FileKind::kOrla) return cli::Fail(cli::WrongKindText(path, kind, "an ORLA file"));
  return std::nullopt;
}

bool HasInputExtension(const std::string& path) {
  // The length test comes first because size() - 3 would wrap for a shorter path and substr would
  // throw. The dot is not compared, and a short path gives an empty tail that matches neither
  // ending.
  const std::string_view tail = path.size() >= 3 ? std::string_view(path).substr(path.size() - 3) : "";
  return plat::EqualsIgnoreCase(tail, "wav") || plat::EqualsIgnoreCase(tail, "hxw");
}

void PrintWritten(const std::string& out, std::int32_t bytes, bool json) {
  if (json)
    cli::JsonObject().Add("output", out).Add("bytes", bytes).Print();
  else
    cli::Printf("%s: %d bytes\n", out.c_str(), bytes);
}

int Encode(const cli::Options&, const cli::Args& p) {
  const std::string& in = p.Positional()[0];
  const std::string& out = p.Positional()[1];
  // The code for 24 kbit/s, the default that the --rate help names; it must agree with the formula
  // below.
  int codecCode = 34;
  // Steps of 4 kbit/s become consecutive codes: 16 gives 32, 24 gives 32 + 8 / 4 = 34, and 32
  // gives 36.
  if (const auto k = p.Int("rate")) codecCode = 32 + static_cast<int>((*k - 16) / 4);
  // Silence compression is on unless the flag is given: 1 asks for it, 0 codes every frame.
  const std::uint32_t options = p.Has("no-silence") ? 0 : 1;
  // Comes before the extension test, so a mistyped name is reported as missing and not as a wrong
  // type.
  if (!plat::FileExists(in)) return cli::Fail("cannot open " + in);
  if (!HasInputExtension(in)) return cli::Fail(in + ": only .wav and .hxw files can be encoded");
  const auto codecIn = cli::CodecPath(in), codecOut = cli::CodecPath(out);
  // Names the path that could not be converted; when both fail, the input is named.
  if (!codecIn || !codecOut) return cli::FailCodecPath(codecIn ? out : in);
  std::int32_t size = 0;
  // Only 1 means success. The other results are not told apart, so the message lists the
  // conditions the input and output must meet.
  if (ORLAencoder(codecIn->c_str(), codecOut->c_str(), &size, codecCode, options) != 1)
    return cli::Fail("cannot encode " + in + " to " + out +
                     " (the input must be 16-bit mono at 8000, 10000, 12000, 14000 or 16000 Hz, and the output writable)");
  PrintWritten(out, size, p.Has("json"));
  return 0;
}

int Decode(const cli::Options&, const cli::Args& p) {
  const std::string& in = p.Positional()[0];
  const std::string& out = p.Positional()[1];
  // The header check names the kind of file that was given, which the decoder's single failure
  // result below could not do.
  if (auto refused = RefuseOtherKinds(in)) return *refused;
  const auto codecIn = cli::CodecPath(in), codecOut = cli::CodecPath(out);
  if (!codecIn || !codecOut) return cli::FailCodecPath(codecIn ? out : in);
  std::int32_t size = 0;
  if (ORLAdecoder(codecIn->c_str(), codecOut->c_str(), &size) != 1)
    return cli::Fail("cannot decode " + in + " to " + out + " (not an ORLA file, or the output is not writable)");
  PrintWritten(out, size, p.Has("json"));
  return 0;
}

// Works on the file's bytes in memory and calls neither the encoder nor the decoder, so the path
// needs no conversion by CodecPath.
int Info(const cli::Options&, const cli::Args& p) {
  const std::string& in = p.Positional()[0];
  if (auto refused = RefuseOtherKinds(in)) return *refused;
  auto bytes = plat::ReadWholeFile(in);
  if (!bytes) return cli::Fail("cannot open " + in);
  const orla::HeaderInfo header = orla::ParseHeader(bytes->data(), static_cast<std::int64_t>(bytes->size()));
  // The scan below relies on this header, so it runs only after the status is known to be good.
  if (header.status != orla::HeaderStatus::kOk) return cli::Fail(in + " is not an ORLA file");
  const orla::ScanSummary s = orla::ScanSegments(*bytes, header);
  const double seconds = orla::SummarySeconds(s);
  if (p.Has("json")) {
    cli::JsonObject j;
    // Whole kbit/s here, by integer division: 24000 becomes 24. The text report shows the same
    // value in bit/s.
    j.Add("file", in).Add("sample_rate", s.sampleRate).Add("bit_rate_kbps", s.bitRate / 1000);
    j.Add("silence_compression", s.silenceCompression).Add("segments", s.segments);
    j.Add("frames_coded", s.framesCoded).Add("frames_silent", s.framesSilent).Add("marks", s.marks);
    // The JSON counterpart of the text's warning: false when the file ends before its end mark.
    j.AddFixed("seconds", seconds, 3).Add("complete", s.complete);
    j.Print();
    return 0;
  }
  cli::Printf("File:                %s\n", in.c_str());
  cli::Printf("Sample rate:         %d Hz\n", s.sampleRate);
  cli::Printf("Bit rate:            %d bit/s\n", s.bitRate);
  cli::Printf("Silence compression: %s\n", s.silenceCompression ? "on" : "off");
  cli::Printf("Segments:            %d\n", s.segments);
  cli::Printf("Frames:              %lld coded, %lld silent (%d samples each)\n", s.framesCoded, s.framesSilent,
              s.frameLength);
  cli::Printf("Marks:               %lld\n", s.marks);
  cli::Printf("Duration:            %.3f s\n", seconds);
  // A file cut short is still described from what the scan found, and the exit status stays 0.
  if (!s.complete) cli::Printf("Warning:             the file ends before its end mark\n");
  return 0;
}

// IN and OUT, as orla decode and orla info name them.
void InAndOut(CLI::App& app, const char* out) {
  cli::Positional(app, "IN", "");
  // A null name declares IN alone, as orla info needs; orla decode passes its output's name.
  if (out) cli::Positional(app, out, "");
  cli::JsonFlag(app);
}

cli::Registrar encodeCommand{{"orla encode", "Encode a 16-bit mono WAV (or scrambled HXW) file to ORLA",
                              "IN is a .wav or .hxw file at 8000, 10000, 12000, 14000 or 16000 Hz.",
                              [](CLI::App& app) {
                                cli::Positional(app, "IN", "");
                                cli::Positional(app, "OUT", "");
                                // Encode's formula depends on this list. A rate between the steps
                                // would be rounded down without notice: 22 gives (22 - 16) / 4 =
                                // 1, the code for 20.
                                cli::Valued(app, "--rate", "K", "bit rate in kbit/s: 16, 20, 24, 28 or 32 (default 24)")
                                    ->check(cli::IntOneOf({16, 20, 24, 28, 32}, "must be 16, 20, 24, 28 or 32"));
                                cli::Flag(app, "--no-silence", "code every frame, without silence compression");
                                cli::JsonFlag(app);
                              },
                              Encode}};
cli::Registrar decodeCommand{{"orla decode", "Decode an ORLA file to a 16-bit mono WAV file", "",
                              [](CLI::App& app) { InAndOut(app, "OUT.wav"); }, Decode}};
cli::Registrar infoCommand{{"orla info", "Describe an ORLA file",
                            "Shows the sample rate, bit rate, silence compression, segments, coded and "
                            "silent frames, marks and duration.",
                            [](CLI::App& app) { InAndOut(app, nullptr); }, Info}};

}  // namespace

#endif
