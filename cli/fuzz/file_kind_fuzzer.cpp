// Any bytes as the file that `taledeck info` (and every command that
// refuses other kinds) is given: the kind told from the head, and for an
// ORLA file the walk of its segments that `orla info` prints. The kind
// depends on the first bytes only and agrees with the header it names.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "cli/file_kind.h"
#if TD_FUZZ_ORLA_SCAN
#include "halvicodec/orla_scan.h"
#endif

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> all(data, size);
  const cli::FileKindInfo k = cli::RecogniseFileKind(all);
  Check(!k.name.empty());
  Check((k.kind == cli::FileKind::kEmpty) == (size == 0));
  for (char c : k.name + k.detail) Check(c >= 0x20 && c < 0x7F);
  // What the host reads of a file is its head.
  const cli::FileKindInfo head = cli::RecogniseFileKind(all.first(std::min(size, cli::kFileKindHeadBytes)));
  Check(head.kind == k.kind && head.name == k.name && head.detail == k.detail);
  if (k.kind == cli::FileKind::kOrla) Check(size >= 8 && data[0] == 0xBF && data[1] == 0x0E);
  if (k.kind == cli::FileKind::kAbFile) Check(size >= 22 && data[0] == 0x1F && data[1] == 0x0E);
  if (k.kind == cli::FileKind::kBriskWav || k.kind == cli::FileKind::kPcmWav || k.kind == cli::FileKind::kOtherWav)
    Check(size >= 12 && data[0] == 'R' && data[8] == 'W');
  Check(!cli::WrongKindText("in.bin", k, "an ORLA file").empty());

#if TD_FUZZ_ORLA_SCAN
  const orla::HeaderInfo header = orla::ParseHeader(data, static_cast<std::int64_t>(size));
  if (header.status == orla::HeaderStatus::kOk) {
    const orla::ScanSummary s = orla::ScanSegments(std::vector<std::uint8_t>(data, data + size), header);
    Check(s.segments >= 0 && s.framesCoded >= 0 && s.framesSilent >= 0 && s.marks >= 0);
    // Every coded frame takes bits from the file; a walk cannot find more.
    Check(s.framesCoded <= static_cast<long long>(size) * 8);
    const double seconds = orla::SummarySeconds(s);
    Check(seconds >= 0 && seconds == seconds);
  }
#endif
  return 0;
}
