/*
 * Reads mono 16-bit WAV input, plain or scrambled, into a 44-byte header image and samples. The
 * Load functions keep the samples in samples_, while the Open functions keep file_ open and let
 * Read fetch pieces through FillPiece; Count and Read tell the two modes apart by whether file_ is
 * open. Loading resets the old clip first, and Finish then checks the format and empties a refused
 * clip. Plain files are searched for chunk ids, whereas scrambled ones have their header at a
 * fixed place.
 */
#include "wave_clip.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/files.h"
#include "scramble_key.h"

namespace orla {
namespace {

constexpr std::uint64_t kNotFound = static_cast<std::uint64_t>(-1);

std::uint64_t Find(const std::uint8_t* bytes, std::uint64_t size, std::uint64_t from, std::string_view id) {
  // The first test must come first, because size - from would wrap round if from lay past the end.
  if (from >= size || size - from < id.size()) return kNotFound;
  const std::uint8_t* end = bytes + size;
  const std::uint8_t* it = std::search(bytes + from, end, id.begin(), id.end());
  return it == end ? kNotFound : static_cast<std::uint64_t>(it - bytes);
}

// The reader's two views of an input: bytes already in memory, or a file
// read piece by piece, so that only the samples are ever held whole.
class MemoryBytes {
 public:
  explicit MemoryBytes(const std::vector<std::uint8_t>& b) : b_(b) {}
  std::uint64_t Size() const { return b_.size(); }
  std::uint64_t Find(std::uint64_t from, std::string_view id) const { return orla::Find(b_.data(), b_.size(), from, id); }
  bool Copy(std::uint64_t at, std::size_t n, std::uint8_t* dst) const {
    // There is no range check here: callers make sure beforehand that at + n stays within Size().
    std::memcpy(dst, b_.data() + at, n);
    return true;
  }

 private:
  const std::vector<std::uint8_t>& b_;
};

class FileBytes {
 public:
  FileBytes(plat::File& f, std::uint64_t size) : f_(f), size_(size) {}
  std::uint64_t Size() const { return size_; }
  // Scans pieces that overlap by one id less a byte, so an id across two
  // pieces is found where the whole file would show it.
  std::uint64_t Find(std::uint64_t from, std::string_view id) {
    std::vector<std::uint8_t> piece(kPiece);
    while (from < size_ && size_ - from >= id.size()) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size_ - from));
      if (!Copy(from, n, piece.data())) return kNotFound;
      const std::uint64_t at = orla::Find(piece.data(), n, 0, id);
      if (at != kNotFound) return from + at;
      if (from + n == size_) break;
      // With a 4-byte id, a full piece moves the start on by 65533 bytes. The loop condition keeps
      // n at least as long as the id, so each round makes progress.
      from += n - (id.size() - 1);
    }
    return kNotFound;
  }
  bool Copy(std::uint64_t at, std::size_t n, std::uint8_t* dst) {
    // A failure sticks. Find gives kNotFound for a failed read and a missing id alike, and
    // Failed() lets the loaders tell them apart.
    if (!f_.Seek(static_cast<std::int64_t>(at)) || f_.Read(dst, n) != n) failed_ = true;
    return !failed_;
  }
  bool Failed() const { return failed_; }

 private:
  static constexpr std::size_t kPiece = 1 << 16;
  plat::File& f_;
  std::uint64_t size_;
  bool failed_ = false;
};

}  // namespace

std::int32_t WaveClip::SampleCount() const {
  // A header left at zero has no sample width, and the division below would divide by zero.
  if (BitsPerSample() == 0) return 0;
  // The product needs 64 bits. At 16 bits a sample, the largest size, 4294967295 bytes, gives
  // 2147483647 samples, which just fits the result.
  return static_cast<std::int32_t>(static_cast<std::uint64_t>(DataSize()) * 8 / BitsPerSample());
}

int WaveClip::CheckFormat() const {
  // An unfilled header has rate 0, so input without a usable format ends as kWaveBadRate.
  switch (SampleRate()) {
    case 8000:
    case 10000:
    case 12000:
    case 14000:
    case 16000: break;
    default: return kWaveBadRate;
  }
  if (Channels() != 1 || BitsPerSample() != 16) return kWaveNotMono16;
  return kWaveOk;
}

void WaveClip::SetDataSize(std::uint32_t size) { plat::StoreLe32(&header_[40], size); }

template <class Bytes>
bool WaveClip::TakeSamples(Bytes& bytes, std::uint64_t at, std::size_t n) {
  // An odd last byte is dropped: 5 bytes make 2 samples.
  samples_.assign(n / 2, 0);
  std::uint8_t piece[1 << 14];
  for (std::size_t done = 0; done < samples_.size();) {
    const std::size_t count = std::min(samples_.size() - done, sizeof piece / 2);
    if (!bytes.Copy(at + 2 * done, 2 * count, piece)) return false;
    for (std::size_t i = 0; i < count; ++i) samples_[done + i] = static_cast<std::int16_t>(plat::LoadLe16(piece + 2 * i));
    done += count;
  }
  return true;
}

void WaveClip::Reset() {
  header_.fill(0);
  samples_.clear();
  file_ = plat::File();
  dataStart_ = 0;
  scrambled_ = false;
  piece_.clear();
  pieceStart_ = 0;
  position_ = 0;
  failed_ = false;
}

int WaveClip::Finish() {
  int result = CheckFormat();
  if (result != kWaveOk) {
    // A refused clip must look empty: with the samples gone and the file closed, Count() is 0.
    header_.fill(0);
    samples_.clear();
    samples_.shrink_to_fit();
    file_ = plat::File();
  }
  return result;
}

int WaveClip::LoadWav(const std::string& path) {
  Reset();
  plat::File f = plat::File::Open(path, plat::File::Mode::kRead);
  const std::int64_t size = f ? f.Size() : -1;
  if (size < 0) return kWaveCannotOpen;
  FileBytes bytes(f, static_cast<std::uint64_t>(size));
  // The file is a local here and file_ stays closed, so later reads are served from samples_.
  const int result = LoadWavFrom(bytes, true);
  if (bytes.Failed()) {
    Reset();
    return kWaveCannotOpen;
  }
  return result;
}

int WaveClip::OpenWav(const std::string& path) {
  Reset();
  file_ = plat::File::Open(path, plat::File::Mode::kRead);
  const std::int64_t size = file_ ? file_.Size() : -1;
  if (size < 0) {
    Reset();
    return kWaveCannotOpen;
  }
  FileBytes bytes(file_, static_cast<std::uint64_t>(size));
  const int result = LoadWavFrom(bytes, false);
  // Finish may already have closed file_, but Failed() just reads a flag.
  if (bytes.Failed()) {
    Reset();
    return kWaveCannotOpen;
  }
  return result;
}

int WaveClip::LoadWavBytes(const std::vector<std::uint8_t>& file) {
  Reset();
  MemoryBytes bytes(file);
  return LoadWavFrom(bytes, true);
}

// The chunks are found by scanning for their ids, so anything between them
// (a LIST chunk, say) is stepped over.
template <class Bytes>
int WaveClip::LoadWavFrom(Bytes& file, bool takeSamples) {
  const std::uint64_t length = file.Size();
  const std::uint64_t riff = file.Find(0, "RIFF");
  if (riff != kNotFound) {
    // The header image is joined from three places: 12 bytes from RIFF, 24 from fmt at offset 12
    // and 8 from data at offset 36.
    if (riff + 12 < length && !file.Copy(riff, 12, header_.data())) return Finish();
    const std::uint64_t fmt = file.Find(riff + 12, "fmt ");
    if (fmt != kNotFound) {
      if (fmt + 24 < length && !file.Copy(fmt, 24, header_.data() + 12)) return Finish();
      const std::uint64_t data = file.Find(fmt + 8, "data");
      // At least one byte must follow the data header. Otherwise the size stays 0, and a valid
      // format still gives kWaveOk with no samples.
      if (data != kNotFound && data + 8 < length) {
        if (!file.Copy(data, 8, header_.data() + 36)) return Finish();
        // A header may claim more than the file holds: take what is there.
        const std::uint64_t available = length - (data + 8);
        // In a 100-byte file with data at 36, 56 bytes are left, so a claim of 1000 becomes 56, or
        // 28 samples. This must precede TakeSamples, which is given DataSize().
        if (DataSize() > available) SetDataSize(static_cast<std::uint32_t>(available));
        dataStart_ = data + 8;
        if (takeSamples && !TakeSamples(file, data + 8, DataSize())) return Finish();
      }
    }
  }
  return Finish();
}

int WaveClip::LoadScrambledWav(const std::string& path) {
  auto file = plat::ReadWholeFile(path);
  if (!file) {
    Reset();
    return kWaveScrambledCannotOpen;
  }
  return LoadScrambledWavBytes(*file);
}

int WaveClip::LoadScrambledWavBytes(const std::vector<std::uint8_t>& file) {
  Reset();
  // A file too short for its header has no format to accept.
  if (file.size() < kScramblePrefix + kWavHeaderSize) return Finish();
  std::memcpy(header_.data(), file.data() + kScramblePrefix, kWavHeaderSize);
  // DataSize() below is meaningful only once the header is unscrambled.
  Unscramble(header_.data(), kWavHeaderSize, 0);
  // The header may claim more than the file holds: take what is there.
  const std::size_t rest = file.size() - (kScramblePrefix + kWavHeaderSize);
  if (DataSize() > rest) SetDataSize(static_cast<std::uint32_t>(rest));
  std::vector<std::uint8_t> bytes(file.begin() + static_cast<std::ptrdiff_t>(kScramblePrefix + kWavHeaderSize),
                                  file.begin() + static_cast<std::ptrdiff_t>(kScramblePrefix + kWavHeaderSize + DataSize()));
  Unscramble(bytes.data(), bytes.size(), kWavHeaderSize);
  MemoryBytes plain(bytes);
  // Copying from memory cannot fail, so the result needs no check.
  TakeSamples(plain, 0, bytes.size());
  return Finish();
}

int WaveClip::OpenScrambledWav(const std::string& path) {
  Reset();
  file_ = plat::File::Open(path, plat::File::Mode::kRead);
  const std::int64_t size = file_ ? file_.Size() : -1;
  // The prefix and header, or what there is of them, must be readable as
  // when the whole file is read.
  std::uint8_t head[kScramblePrefix + kWavHeaderSize];
  const std::size_t headSize = size < 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof head));
  if (size < 0 || file_.Read(head, headSize) != headSize) {
    Reset();
    return kWaveScrambledCannotOpen;
  }
  // The header is still all zero, so Finish returns kWaveBadRate and closes the file.
  if (headSize < sizeof head) return Finish();
  std::memcpy(header_.data(), head + kScramblePrefix, kWavHeaderSize);
  Unscramble(header_.data(), kWavHeaderSize, 0);
  const std::uint64_t rest = static_cast<std::uint64_t>(size) - sizeof head;
  if (DataSize() > rest) SetDataSize(static_cast<std::uint32_t>(rest));
  dataStart_ = sizeof head;
  scrambled_ = true;
  return Finish();
}

std::int64_t WaveClip::Count() const {
  return file_ ? SampleCount() : static_cast<std::int64_t>(samples_.size());
}

// An index outside the clip lands on its nearer end. The current piece is kept, so a short move
// may need no reading.
void WaveClip::Seek(std::int64_t index) { position_ = std::clamp<std::int64_t>(index, 0, Count()); }

bool WaveClip::FillPiece(std::uint64_t at) {
  constexpr std::uint64_t kPiece = 1 << 16;  // even, so pieces hold whole samples
  const std::uint64_t end = 2 * static_cast<std::uint64_t>(Count());
  // The start must lie before end or the difference would wrap; Read ensures this by testing
  // position_ first.
  const auto n = static_cast<std::size_t>(std::min(kPiece, end - at));
  piece_.resize(n);
  pieceStart_ = at;
  if (!file_.Seek(static_cast<std::int64_t>(dataStart_ + at)) || file_.Read(piece_.data(), n) != n) {
    failed_ = true;
    // An empty piece covers no offset, so bytes of a failed read are not taken for samples.
    piece_.clear();
    return false;
  }
  // The key runs on from the header: data byte i sits at key position 44 + i.
  if (scrambled_) Unscramble(piece_.data(), n, static_cast<std::size_t>((kWavHeaderSize + at) % sizeof(kScrambleKey)));
  return true;
}

// Returns the number of samples delivered, which is below n at the end of the clip or after a
// failed read; Failed() tells which. A failure lasts until the next load.
std::size_t WaveClip::Read(std::int16_t* dst, std::size_t n) {
  const std::int64_t count = Count();
  std::size_t done = 0;
  if (!file_) {
    done = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), count - position_));
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), done, dst);
    position_ += static_cast<std::int64_t>(done);
    return done;
  }
  while (done < n && position_ < count && !failed_) {
    const std::uint64_t at = 2 * static_cast<std::uint64_t>(position_);
    // A new piece starts at the wanted sample, not on a fixed border: with bytes 0 to 65535 held,
    // position 40000 asks for byte 80000 and the next piece begins there.
    if ((at < pieceStart_ || at >= pieceStart_ + piece_.size()) && !FillPiece(at)) break;
    const std::size_t offset = static_cast<std::size_t>(at - pieceStart_);
    // Position 32700 is offset 65400 in a first piece of 65536 bytes, which leaves 68 samples; the
    // loop then fetches the next piece for the rest.
    const std::size_t take = std::min(n - done, (piece_.size() - offset) / 2);
    for (std::size_t i = 0; i < take; ++i)
      dst[done + i] = static_cast<std::int16_t>(plat::LoadLe16(piece_.data() + offset + 2 * i));
    done += take;
    position_ += static_cast<std::int64_t>(take);
  }
  return done;
}

}  // namespace orla
