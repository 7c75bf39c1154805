// What a file is, told from its first bytes: the player's story formats,
// WAV files and everything else.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace cli {

enum class FileKind {
  kEmpty,     // no bytes
  kOrla,      // ORLA header (sample-rate tag, codec word)
  kQuarn,     // masked Layer II stream, as an MRC story
  kAbFile,    // A-B header, then a masked Layer II stream
  kBriskWav,  // IMA ADPCM WAV, as the Brisk encoder writes
  kPcmWav,    // 16-bit PCM WAV
  kOtherWav,  // any other RIFF/WAVE file
  kOther,
};

struct FileKindInfo {
  FileKind kind = FileKind::kOther;
  std::string name;    // "ORLA", "Quarn (MRC)", ...
  std::string detail;  // what the header says, e.g. "16000 Hz, 24 kbit/s"
};

// Bytes the recogniser looks at; fewer are fine.
inline constexpr std::size_t kFileKindHeadBytes = 64;

FileKindInfo RecogniseFileKind(std::span<const std::uint8_t> head);
// Reads the head of a file; kind kOther with an error detail when it
// cannot be read.
FileKindInfo RecogniseFile(const std::string& path, std::string* error);

// "taledeck: X is an ORLA story, not a Quarn stream" style refusals.
std::string WrongKindText(const std::string& path, const FileKindInfo& kind, const std::string& wanted);

}  // namespace cli
