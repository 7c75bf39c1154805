/*
 * Works out what a story is from its first bytes and reads its length and rates with the means
 * fitting its codec. ORLA and Brisk are measured straight from memory, while the Quarn decoder
 * reads files and gets a temporary copy. Decoding starts with the same description, and its codec
 * name picks the decoder. The ORLA and Quarn decoders depend on the build, so without them a story
 * is still named but has no figures and cannot be decoded.
 */
#include "cli/story_audio.h"

#include <algorithm>
#include <span>

#include "cli/audio_input.h"
#include "cli/file_kind.h"
#include "platform/files.h"
#include "platform/byte_order.h"
#if TD_HAVE_HALVICODEC
#include "halvicodec/halvicodec.h"
#include "halvicodec/orla_scan.h"
#endif
#if TD_HAVE_HVXQUARNDEC
#include "hvxquarndec/hvxquarndec.h"
#endif

namespace cli {

namespace {

// The story's bytes in a temporary file, for the decoders that read files.
class TempStory {
 public:
  explicit TempStory(const std::vector<std::uint8_t>& bytes)
      : file_(plat::SiblingTempPath(plat::TempFolder() + "story")),
        ok_(plat::WriteWholeFile(file_.path(), bytes.data(), bytes.size())) {}
  const std::string& path() const { return file_.path(); }
  bool ok() const { return ok_; }

 private:
  // Declared before `ok_`, since members are initialised in this order and the write needs the
  // path.
  plat::TempFile file_;
  bool ok_;
};

// Rate, bit rate and length of a Brisk WAV (IMA ADPCM) story, from its
// blocks: the header's byte rate is not to be trusted.
void DescribeBrisk(const std::vector<std::uint8_t>& b, StoryAudio& a) {
  std::uint32_t rate = 0, channels = 0, blockAlign = 0, perBlock = 0, dataBytes = 0, samples = 0;
  // Compares four bytes without a bounds check; the loop's condition keeps at least eight bytes
  // after `at`.
  auto is = [&](std::size_t at, const char* id) { return std::equal(id, id + 4, b.begin() + static_cast<long>(at)); };
  // The chunks begin after the 12 bytes of "RIFF", the size and "WAVE".
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = plat::LoadLe32(&b[at + 4]);
    if (is(at, "fmt ") && at + 28 <= b.size()) {
      const std::uint32_t tag = plat::LoadLe16(&b[at + 8]);
      channels = plat::LoadLe16(&b[at + 10]);
      rate = plat::LoadLe32(&b[at + 12]);
      blockAlign = plat::LoadLe16(&b[at + 20]);
      // Above 48 kHz the header is the extensible one: its first extra
      // field is the valid bits, and the samples per block follow the
      // 22 bytes of the extension.
      const std::size_t field = tag == 0xFFFE ? at + 8 + 40 : at + 26;
      // The field has to lie inside both the chunk and the buffer. With the plain header it sits
      // 18 bytes into the chunk, so the chunk must have at least 20; with the extensible one it
      // must have 42. Otherwise 0 marks the count as unknown, and it is derived from the block
      // size below.
      perBlock = size >= field - at - 6 && field + 2 <= b.size() ? plat::LoadLe16(&b[field]) : 0;
    } else if (is(at, "fact") && at + 12 <= b.size()) {
      samples = plat::LoadLe32(&b[at + 8]);
    } else if (is(at, "data")) {
      // A size beyond the end of a truncated file is cut to the bytes that are there. The walk
      // ends here, so a "fact" chunk counts only when it comes before the data.
      dataBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, b.size() - at - 8));
      break;
    }
    // Chunks of odd size are followed by a padding byte. The sum is made in 64 bits so that a huge
    // size ends the loop instead of wrapping round.
    at += 8 + std::uint64_t{size} + (size & 1);
  }
  // Each channel's block is a 4-byte header with one sample, then 4-bit codes.
  if (channels && blockAlign > 4 * channels && (perBlock < 2 || perBlock > blockAlign * 2))
    perBlock = (blockAlign - 4 * channels) * 2 / channels + 1;
  if (!rate || !blockAlign || !perBlock) return;
  a.sampleRate = static_cast<int>(rate);
  // Adding 500 rounds to the nearest kbit. A mono block of 256 bytes holds 252 × 2 + 1 = 505
  // samples, which at 16000 Hz is 64887 bit/s, shown as 65.
  a.kbps = static_cast<int>((std::uint64_t{blockAlign} * 8 * rate / perBlock + 500) / 1000);
  if (!samples) samples = dataBytes / blockAlign * perBlock;
  a.seconds = static_cast<double>(samples) / rate;
}

}  // namespace

StoryAudio DescribeStory(const std::vector<std::uint8_t>& bytes) {
  StoryAudio a;
  // `first` must not be asked for more than the span holds, hence the minimum for short stories.
  const FileKindInfo kind = RecogniseFileKind(std::span(bytes).first(std::min(bytes.size(), kFileKindHeadBytes)));
  switch (kind.kind) {
    case FileKind::kEmpty: a.codec = "empty"; break;
    case FileKind::kOrla: {
      a.codec = "orla";
#if TD_HAVE_HALVICODEC
      const orla::HeaderInfo header = orla::ParseHeader(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      // With an unreadable header the codec is still "orla", and the optional fields stay empty.
      if (header.status == orla::HeaderStatus::kOk) {
        const orla::ScanSummary s = orla::ScanSegments(bytes, header);
        a.sampleRate = s.sampleRate;
        a.kbps = s.bitRate / 1000;
        a.seconds = orla::SummarySeconds(s);
      }
#endif
      break;
    }
    case FileKind::kQuarn:
    case FileKind::kAbFile: {
      a.codec = "quarn";
#if TD_HAVE_HVXQUARNDEC
      TempStory temp(bytes);
      if (temp.ok() && Quarn_OpenAudioFile(temp.path().c_str()) == 1) {
        std::int32_t rate = 0, kbps = 0, channels = 0;
        // These calls take no handle: they answer for the file opened just before, so it must stay
        // open until the length has been read.
        Quarn_GetMRCFormat(&rate, &kbps, &channels);
        a.sampleRate = rate;
        a.kbps = kbps;
        a.seconds = Quarn_GetMRCLength() / 1000.0;
      }
      Quarn_CloseAudioFile();
#endif
      break;
    }
    case FileKind::kBriskWav:
      a.codec = "brisk";
      DescribeBrisk(bytes, a);
      break;
    default: a.codec = "other"; break;
  }
  return a;
}

// The result is the error, so an empty optional means success.
std::optional<std::string> DecodeStory(const std::vector<std::uint8_t>& bytes, const std::string& wavPath) {
  const StoryAudio a = DescribeStory(bytes);
  TempStory temp(bytes);
  if (!temp.ok()) return "cannot write a temporary copy of the story in " + plat::TempFolder();
  if (a.codec == "orla") {
#if TD_HAVE_HALVICODEC
    std::int32_t size = 0;
    if (ORLAdecoder(temp.path().c_str(), wavPath.c_str(), &size) == 1 && plat::FileExists(wavPath)) return std::nullopt;
    return "cannot write " + wavPath;
#endif
  } else if (a.codec == "quarn") {
#if TD_HAVE_HVXQUARNDEC
    const bool open = Quarn_OpenAudioFile(temp.path().c_str()) == 1;
    // The two calls report success differently, 1 for opening and 0 for writing. `open` is kept
    // apart so that the message can tell a bad stream from an output that cannot be written.
    const bool written = open && Quarn_TransferToWavFile(wavPath.c_str(), 1) == 0 && plat::FileExists(wavPath);
    Quarn_CloseAudioFile();
    if (written) return std::nullopt;
    return open ? "cannot write " + wavPath : "the story's Quarn stream cannot be read";
#endif
  } else if (a.codec == "brisk") {
    std::string error;
    // Falls back to 16000 Hz when the header gave no usable rate.
    if (DecodeAudio(temp.path(), wavPath, a.sampleRate.value_or(16000), 0, "decoding the story", &error))
      return std::nullopt;
    return error;
  } else {
    return "the story is " + (a.codec == "empty" ? std::string("empty") : "no ORLA, Quarn or Brisk audio");
  }
  // Reached only for ORLA or Quarn when the build lacks that decoder, as the other paths have all
  // returned.
  return "this build cannot decode " + a.codec + " stories";
}

}  // namespace cli
