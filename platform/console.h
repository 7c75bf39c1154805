// The process's own output streams.
#pragma once

namespace plat {

// Sends one of the process's output streams (1 or 2) to the null device
// while in scope, to keep a library's own console lines off the terminal;
// saved() still reaches the original stream (a descriptor for write()).
class ParkedStream {
 public:
  explicit ParkedStream(int fd);
  ~ParkedStream();
  ParkedStream(const ParkedStream&) = delete;
  ParkedStream& operator=(const ParkedStream&) = delete;
  int saved() const { return saved_; }

 private:
  int fd_;
  int saved_ = -1;
};

}  // namespace plat
