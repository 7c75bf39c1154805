// orla encode / decode / info: the ORLA codec library from the command line.
#ifdef TD_HAVE_HALVICODEC

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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
  const cli::FileKindInfo kind = cli::RecogniseFile(path, &error);
  if (!error.empty()) return cli::Fail(error);
  if (kind.kind != cli::FileKind::kOrla) return cli::Fail(cli::WrongKindText(path, kind, "an ORLA file"));
  return std::nullopt;
}

bool HasInputExtension(const std::string& path) {
  const std::string_view tail = path.size() >= 3 ? std::string_view(path).substr(path.size() - 3) : "";
  return plat::EqualsIgnoreCase(tail, "wav") || plat::EqualsIgnoreCase(tail, "hxw");
}

void PrintWritten(const std::string& out, std::int32_t bytes, bool json) {
  if (json)
    cli::JsonObject().Add("output", out).Add("bytes", bytes).Print();
  else
    cli::Printf("%s: %d bytes\n", out.c_str(), bytes);
}

int Encode(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"no-silence", "json"}, {"rate"});
  if (!p.ok()) return cli::UsageError("orla encode", p.error());
  if (p.Positional().size() != 2) return cli::UsageError("orla encode", "expected IN and OUT");
  const std::string& in = p.Positional()[0];
  const std::string& out = p.Positional()[1];
  int codecCode = 34;
  if (auto rate = p.Value("rate")) {
    const auto r = cli::ParseInt(*rate);
    const long long k = r ? *r : 0;
    if (k != 16 && k != 20 && k != 24 && k != 28 && k != 32)
      return cli::UsageError("orla encode", "--rate must be 16, 20, 24, 28 or 32");
    codecCode = 32 + static_cast<int>((k - 16) / 4);
  }
  const std::uint32_t options = p.Has("no-silence") ? 0 : 1;
  if (!plat::FileExists(in)) return cli::Fail("cannot open " + in);
  if (!HasInputExtension(in)) return cli::Fail(in + ": only .wav and .hxw files can be encoded");
  const auto codecIn = cli::CodecPath(in), codecOut = cli::CodecPath(out);
  if (!codecIn || !codecOut) return cli::FailCodecPath(codecIn ? out : in);
  std::int32_t size = 0;
  if (ORLAencoder(codecIn->c_str(), codecOut->c_str(), &size, codecCode, options) != 1)
    return cli::Fail("cannot encode " + in + " to " + out +
                     " (the input must be 16-bit mono at 8000, 10000, 12000, 14000 or 16000 Hz, and the output writable)");
  PrintWritten(out, size, p.Has("json"));
  return 0;
}

int Decode(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {});
  if (!p.ok()) return cli::UsageError("orla decode", p.error());
  if (p.Positional().size() != 2) return cli::UsageError("orla decode", "expected IN and OUT.wav");
  const std::string& in = p.Positional()[0];
  const std::string& out = p.Positional()[1];
  if (auto refused = RefuseOtherKinds(in)) return *refused;
  const auto codecIn = cli::CodecPath(in), codecOut = cli::CodecPath(out);
  if (!codecIn || !codecOut) return cli::FailCodecPath(codecIn ? out : in);
  std::int32_t size = 0;
  if (ORLAdecoder(codecIn->c_str(), codecOut->c_str(), &size) != 1)
    return cli::Fail("cannot decode " + in + " to " + out + " (not an ORLA file, or the output is not writable)");
  PrintWritten(out, size, p.Has("json"));
  return 0;
}

int Info(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"json"}, {});
  if (!p.ok()) return cli::UsageError("orla info", p.error());
  if (p.Positional().size() != 1) return cli::UsageError("orla info", "expected IN");
  const std::string& in = p.Positional()[0];
  if (auto refused = RefuseOtherKinds(in)) return *refused;
  auto bytes = plat::ReadWholeFile(in);
  if (!bytes) return cli::Fail("cannot open " + in);
  const orla::HeaderInfo header = orla::ParseHeader(bytes->data(), static_cast<std::int64_t>(bytes->size()));
  if (header.status != orla::HeaderStatus::kOk) return cli::Fail(in + " is not an ORLA file");
  const orla::ScanSummary s = orla::ScanSegments(*bytes, header);
  const double seconds = orla::SummarySeconds(s);
  if (p.Has("json")) {
    cli::JsonObject j;
    j.Add("file", in).Add("sample_rate", s.sampleRate).Add("bit_rate_kbps", s.bitRate / 1000);
    j.Add("silence_compression", s.silenceCompression).Add("segments", s.segments);
    j.Add("frames_coded", s.framesCoded).Add("frames_silent", s.framesSilent).Add("marks", s.marks);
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
  if (!s.complete) cli::Printf("Warning:             the file ends before its end mark\n");
  return 0;
}

cli::Registrar encodeCommand{{"orla encode", "IN OUT [--rate 16|20|24|28|32] [--no-silence] [--json]",
                              "Encode a 16-bit mono WAV (or scrambled HXW) file to ORLA",
                              "IN is a .wav or .hxw file at 8000, 10000, 12000, 14000 or 16000 Hz.\n"
                              "  --rate K      bit rate in kbit/s (default 24)\n"
                              "  --no-silence  code every frame, without silence compression",
                              Encode}};
cli::Registrar decodeCommand{{"orla decode", "IN OUT.wav [--json]", "Decode an ORLA file to a 16-bit mono WAV file", "",
                              Decode}};
cli::Registrar infoCommand{{"orla info", "IN [--json]", "Describe an ORLA file",
                            "Shows the sample rate, bit rate, silence compression, segments, coded and\n"
                            "silent frames, marks and duration.\n"
                            "  --json  one JSON object instead of text",
                            Info}};

}  // namespace

#endif
