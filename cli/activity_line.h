// A line with a spinner and the time taken so far, for calls that report
// no progress of their own.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "cli/util.h"

namespace cli {

// On a terminal only; the thread draws on standard error and touches
// nothing else.
class ActivityLine {
 public:
  explicit ActivityLine(std::string label) : label_(std::move(label)) {
    if (::isatty(2)) thread_ = std::jthread([this](std::stop_token stop) { Draw(stop); });
  }
  // The thread is the last member and so goes first: stopping it wakes it,
  // and it ends its line before it is joined.
  ~ActivityLine() = default;
  ActivityLine(const ActivityLine&) = delete;
  ActivityLine& operator=(const ActivityLine&) = delete;

 private:
  void Draw(std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    static constexpr char kFrames[] = {'|', '/', '-', '\\'};
    const auto start = Clock::now();
    std::unique_lock lock(mutex_);
    for (unsigned frame = 0;; ++frame) {
      // Quick calls finish before anything is drawn.
      wake_.wait_for(lock, stop, std::chrono::milliseconds(frame == 0 ? 300 : 100), [] { return false; });
      if (stop.stop_requested()) break;
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      char text[32];
      std::snprintf(text, sizeof text, " %c %.1f s", kFrames[frame % 4], seconds);
      cli::DrawStatusLine(label_ + text);
      drawn_ = true;
    }
    if (drawn_) {
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      char text[32];
      std::snprintf(text, sizeof text, ", %.1f s  ", seconds);
      cli::DrawStatusLine(label_ + text);
      cli::EndStatusLine();
    }
  }

  std::string label_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool drawn_ = false;
  std::jthread thread_;  // last: it starts once the rest is built
};

}  // namespace cli
