/*
 * Tells what a file is by trying one signature test after another on its first bytes; the first
 * match decides. The path version only opens and reads, then hands the bytes it got to the span
 * version, which does no file access and so also serves bytes already in memory. Empty input is
 * sorted out first, and bytes that match nothing are still a valid answer, the "other" kind. A
 * separate helper turns a result into the refusal shown for an unwanted kind.
 */
#include "cli/file_kind.h"

#include <vector>

#include "hvxquarndec/stream_format.h"
#include "platform/byte_order.h"
#include "platform/files.h"

namespace cli {

namespace {

// Neither loader checks bounds: the caller must have made sure that the span reaches past the last
// byte read.
std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) { return plat::LoadLe16(&b[at]); }
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) { return plat::LoadLe32(&b[at]); }

// Writes `detail` only on a match, so a failed test leaves the caller's text empty for the tests
// that follow.
bool OrlaHeader(std::span<const std::uint8_t> b, std::string* detail) {
  if (b.size() < 8 || Le16(b, 0) != 0x0EBF) return false;
  const auto mod = static_cast<std::int16_t>(Le16(b, 2));
  const auto div = static_cast<std::int16_t>(Le16(b, 4));
  const std::uint32_t word = Le16(b, 6);
  // The rate is stored as a multiple of 32000 plus a signed remainder: 0 and 16000 give 16000, and
  // so do 1 and -16000. The extremes of both fields still fit a 32-bit long.
  const long rate = static_cast<long>(div) * 32000 + mod;
  int kbps;
  // Only the low 12 bits name the bit rate; 0x4000 is read separately below. So 0x4BEF is 24
  // kbit/s with the extra note.
  switch (word & 0x0FFF) {
    case 0xBFF: kbps = 16; break;
    case 0xBEF: kbps = 24; break;
    case 0xBDF: kbps = 32; break;
    default: return false;
  }
  if (rate < 8000 || rate > 16000) return false;
  // The intermediate rates (+4) are flagged in the segments, not here.
  *detail = std::to_string(rate) + " Hz, " + std::to_string(kbps) + " or " + std::to_string(kbps + 4) + " kbit/s";
  if (word & 0x4000) *detail += ", no silence compression";
  return true;
}

struct WavFormat {
  std::uint32_t tag = 0, channels = 0, rate = 0, bits = 0;
};

// True means only that this is a WAV file. The fields stay 0 when fmt is not the first chunk or
// fewer than 36 bytes are there, and the caller reads tag 0 as an unknown format.
bool WavHeader(std::span<const std::uint8_t> b, WavFormat* f) {
  if (b.size() < 12 || Le32(b, 0) != 0x46464952u /*RIFF*/ || Le32(b, 8) != 0x45564157u /*WAVE*/) return false;
  // The fmt chunk stands first in files that the encoders write; a later
  // one still makes a WAV file, of unknown format.
  if (b.size() >= 36 && Le32(b, 12) == 0x20746D66u /*fmt */) {
    f->tag = Le16(b, 20);
    f->channels = Le16(b, 22);
    f->rate = Le32(b, 24);
    f->bits = Le16(b, 34);
    // 0xFFFE marks the extensible form, whose real tag is the first two bytes of the subformat at
    // byte 44. Extensible 16-bit PCM is thus recognised as tag 1.
    if (f->tag == 0xFFFE && b.size() >= 46) f->tag = Le16(b, 44);
  }
  return true;
}

std::string Channels(std::uint32_t n) {
  return n == 1 ? "mono" : n == 2 ? "stereo" : std::to_string(n) + " channels";
}

}  // namespace

FileKindInfo RecogniseFileKind(std::span<const std::uint8_t> b) {
  FileKindInfo k;
  if (b.empty()) return {FileKind::kEmpty, "empty file", ""};
  if (OrlaHeader(b, &k.detail)) {
    k.kind = FileKind::kOrla;
    k.name = "ORLA";
    return k;
  }
  WavFormat f;
  if (WavHeader(b, &f)) {
    const std::string format = f.rate ? std::to_string(f.rate) + " Hz, " + Channels(f.channels) : "";
    if (f.tag == 0x11) return {FileKind::kBriskWav, "Brisk WAV (IMA ADPCM)", format};
    if (f.tag == 1 && f.bits == 16) return {FileKind::kPcmWav, "WAV (16-bit PCM)", format};
    std::string detail = f.tag ? "format tag " + std::to_string(f.tag) : "format not in the first chunk";
    if (f.bits) detail += ", " + std::to_string(f.bits) + "-bit";
    if (!format.empty()) detail += ", " + format;
    return {FileKind::kOtherWav, "WAV (other format)", detail};
  }
  if (quarn::StartsABFile(b)) return {FileKind::kAbFile, "A-B file (Quarn segment)", ""};
  if (quarn::StartsStream(b))
    return {FileKind::kQuarn, "Quarn (MRC)", ""};
  return {FileKind::kOther, "other file", ""};
}

FileKindInfo RecogniseFile(const std::string& path, std::string* error) {
  plat::File f = plat::File::Open(path, plat::File::Mode::kRead);
  if (!f) {
    *error = "cannot open " + path;
    return {};
  }
  std::vector<std::uint8_t> head(kFileKindHeadBytes);
  // Cut to the bytes really read, so the zero fill of a short file is not judged as content and an
  // empty file arrives as an empty span.
  head.resize(f.Read(head.data(), head.size()));
  // Tested before the bytes are judged, since a failed read would otherwise pass for a short or
  // empty file.
  if (f.Failed()) {
    *error = "cannot read " + path;
    return {};
  }
  // An empty error is how callers tell success, because the value returned on failure has kind
  // kOther, just like an unknown file.
  error->clear();
  return RecogniseFileKind(head);
}

std::string WrongKindText(const std::string& path, const FileKindInfo& kind, const std::string& wanted) {
  return path + " is " + (kind.kind == FileKind::kEmpty ? std::string("an empty file") : "a file of kind " + kind.name) +
         ", not " + wanted + " (see 'taledeck info " + path + "')";
}

}  // namespace cli
