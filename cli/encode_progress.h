// Progress of an encoder that reports none: a thread of the host's own
// watches the output grow against the size it will have.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "cli/util.h"

namespace cli {

// While alive, moves `bar` from `from` towards `to` as the file at `path`
// (or the encoder's temporary copy beside it, `path.part...`) grows
// towards `expectedBytes`. It never reaches `to`: the caller sets that
// when the encoder has returned. The bar is not touched by anyone else
// meanwhile.
class OutputWatch {
 public:
  OutputWatch(ProgressBar& bar, std::string path, std::uint64_t expectedBytes, double from, double to);
  ~OutputWatch();
  OutputWatch(const OutputWatch&) = delete;
  OutputWatch& operator=(const OutputWatch&) = delete;

 private:
  std::mutex m_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace cli
