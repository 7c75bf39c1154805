// orla encode / decode / info: the ORLA codec library from the command line.
#ifdef TD_HAVE_HALVICODEC

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/file_kind.h"
#include "cli/util.h"
#include "halvicodec/bit_reader.h"
#include "halvicodec/codec_codes.h"
#include "halvicodec/halvicodec.h"
#include "halvicodec/mark.h"
#include "halvicodec/orla_header.h"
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

int Encode(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {"no-silence"}, {"rate"});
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
  std::int32_t size = 0;
  if (ORLAencoder(in.c_str(), out.c_str(), &size, codecCode, options) != 1)
    return cli::Fail("cannot encode " + in + " to " + out +
                     " (the input must be 16-bit mono at 8000, 10000, 12000, 14000 or 16000 Hz, and the output writable)");
  std::printf("%s: %d bytes\n", out.c_str(), size);
  return 0;
}

int Decode(const cli::Options&, std::vector<std::string> args) {
  cli::ArgParser p(std::move(args), {}, {});
  if (!p.ok()) return cli::UsageError("orla decode", p.error());
  if (p.Positional().size() != 2) return cli::UsageError("orla decode", "expected IN and OUT.wav");
  const std::string& in = p.Positional()[0];
  const std::string& out = p.Positional()[1];
  if (auto refused = RefuseOtherKinds(in)) return *refused;
  std::int32_t size = 0;
  if (ORLAdecoder(in.c_str(), out.c_str(), &size) != 1)
    return cli::Fail("cannot decode " + in + " to " + out + " (not an ORLA file, or the output is not writable)");
  std::printf("%s: %d bytes\n", out.c_str(), size);
  return 0;
}

struct OrlaSummary {
  std::int32_t sampleRate = 0;
  std::int32_t bitRate = 0;  // of the first segment
  bool silenceCompression = false;
  int segments = 0;
  long long framesCoded = 0;
  long long framesSilent = 0;
  long long marks = 0;  // end marks not counted
  int frameLength = 320;
  bool complete = true;  // every segment ended with an end mark
};

// Walks the segments without decoding: a coded frame is taken to be
// bits-per-frame long, as every encoder-made frame is.
OrlaSummary Scan(const std::vector<std::uint8_t>& bytes, const orla::HeaderInfo& header) {
  OrlaSummary s;
  s.sampleRate = header.SampleRate();
  s.silenceCompression = (header.codecWord & orla::kCodecWordSilenceOff) == 0;
  const std::int64_t length = static_cast<std::int64_t>(bytes.size());
  std::int64_t position = header.headerBytes;
  const bool wide = s.sampleRate == 32000;
  s.frameLength = wide ? 640 : 320;
  for (int family = header.familyCode; orla::FamilyBaseRate(family) != 0;) {
    orla::BitReader r(bytes.data(), length, position);
    r.Start();
    std::int32_t rate = orla::FamilyBaseRate(family);
    if (r.Read(1)) rate += wide ? 8000 : 4000;
    if (s.segments++ == 0) s.bitRate = rate;
    const int bits = rate / 50;
    orla::MarkActivation activation;
    family = 0;
    for (std::int64_t f = 0;; ++f) {
      if (f % orla::kMarkSlotPeriod == 0) {
        orla::Mark m;
        if (orla::ReadMarkSlot(r, static_cast<std::int32_t>(f), m)) {
          activation.Carry(m);
          if (m.type != orla::kMarkEnd) ++s.marks;
        }
      }
      activation.Advance(f);
      if (r.Exhausted()) break;
      if (activation.Ended()) {
        family = activation.Data();
        break;
      }
      if (activation.Silent()) {
        ++s.framesSilent;
        continue;
      }
      for (int left = bits; left > 0; left -= 16) r.Read(left < 16 ? left : 16);
      if (r.Exhausted()) break;
      ++s.framesCoded;
    }
    if (r.Exhausted()) {
      s.complete = false;
      break;
    }
  }
  return s;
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
  const OrlaSummary s = Scan(*bytes, header);
  const long long frames = s.framesCoded + s.framesSilent;
  const double seconds = s.sampleRate > 0 ? static_cast<double>(frames) * s.frameLength / s.sampleRate : 0.0;
  if (p.Has("json")) {
    std::printf(
        "{\"file\": %s, \"sampleRate\": %d, \"bitRate\": %d, \"silenceCompression\": %s, \"segments\": %d, "
        "\"framesCoded\": %lld, \"framesSilent\": %lld, \"marks\": %lld, \"durationSeconds\": %.3f, "
        "\"complete\": %s}\n",
        cli::JsonString(in).c_str(), s.sampleRate, s.bitRate, s.silenceCompression ? "true" : "false", s.segments,
        s.framesCoded, s.framesSilent, s.marks, seconds, s.complete ? "true" : "false");
    return 0;
  }
  std::printf("File:                %s\n", in.c_str());
  std::printf("Sample rate:         %d Hz\n", s.sampleRate);
  std::printf("Bit rate:            %d bit/s\n", s.bitRate);
  std::printf("Silence compression: %s\n", s.silenceCompression ? "on" : "off");
  std::printf("Segments:            %d\n", s.segments);
  std::printf("Frames:              %lld coded, %lld silent (%d samples each)\n", s.framesCoded, s.framesSilent,
              s.frameLength);
  std::printf("Marks:               %lld\n", s.marks);
  std::printf("Duration:            %.3f s\n", seconds);
  if (!s.complete) std::printf("Warning:             the file ends before its end mark\n");
  return 0;
}

cli::Registrar encodeCommand{{"orla encode", "IN OUT [--rate 16|20|24|28|32] [--no-silence]",
                              "Encode a 16-bit mono WAV (or scrambled HXW) file to ORLA",
                              "IN is a .wav or .hxw file at 8000, 10000, 12000, 14000 or 16000 Hz.\n"
                              "  --rate K      bit rate in kbit/s (default 24)\n"
                              "  --no-silence  code every frame, without silence compression",
                              Encode}};
cli::Registrar decodeCommand{{"orla decode", "IN OUT.wav", "Decode an ORLA file to a 16-bit mono WAV file", "",
                              Decode}};
cli::Registrar infoCommand{{"orla info", "IN [--json]", "Describe an ORLA file",
                            "Shows the sample rate, bit rate, silence compression, segments, coded and\n"
                            "silent frames, marks and duration.\n"
                            "  --json  one JSON object instead of text",
                            Info}};

}  // namespace

#endif
