#include "cli/encode_progress.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace cli {

namespace fs = std::filesystem;

namespace {

// A file as it was: an older output that the encoder has not touched yet
// is no progress.
struct Stamp {
  std::uint64_t size = 0;
  fs::file_time_type time{};
  bool exists = false;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const std::string& path) noexcept {
  try {
    std::error_code ec;
    Stamp s;
    s.size = fs::file_size(fs::path(path), ec);
    if (ec) return {};
    s.time = fs::last_write_time(fs::path(path), ec);
    s.exists = !ec;
    return s;
  } catch (...) {
    return {};
  }
}

std::uint64_t Scan(const std::string& path, const Stamp& before) {
  std::error_code ec;
  const fs::path target(path);
  std::uint64_t most = 0;
  if (const Stamp now = StampOf(path); now.exists && !(now == before)) most = now.size;
  // Encoders that stage their output write it as NAME.partPID-N first.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = target.filename().string() + ".part";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only NAME.partPID-N itself: the host's own staged input may be
    // NAME.partPID-N.wav.
    if (name.compare(0, prefix.size(), prefix) != 0 ||
        name.find_first_not_of("0123456789-", prefix.size()) != std::string::npos)
      continue;
    std::error_code sizeError;
    if (const auto n = it->file_size(sizeError); !sizeError) most = std::max<std::uint64_t>(most, n);
  }
  return most;
}

// No exception may end the watching thread (a name the narrow encoding
// cannot hold throws on Windows): such a look counts nothing.
std::uint64_t WrittenSince(const std::string& path, const Stamp& before) noexcept {
  try {
    return Scan(path, before);
  } catch (...) {
    return 0;
  }
}

}  // namespace

OutputWatch::OutputWatch(ProgressBar& bar, std::string path, std::uint64_t expectedBytes, double from, double to) {
  if (expectedBytes == 0) return;
  const Stamp before = StampOf(path);
  thread_ = std::thread([this, &bar, path = std::move(path), before, expectedBytes, from, to] {
    // A file that grows past its estimate stays just short of the end.
    constexpr double kMost = 0.99;
    double shown = 0;
    std::unique_lock lock(m_);
    // Woken by the stop at once: the conversion does not wait for a tick.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
      lock.unlock();
      const double done =
          std::min(kMost, static_cast<double>(WrittenSince(path, before)) / static_cast<double>(expectedBytes));
      if (done > shown) {
        shown = done;
        bar.Update(from + (to - from) * done);
      }
      lock.lock();
    }
  });
}

OutputWatch::~OutputWatch() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

}  // namespace cli
