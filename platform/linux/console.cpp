/*
 * Points a stream's descriptor at /dev/null for the object's lifetime, flushing stdio before both
 * switches so that buffered text goes where it was meant to go.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace plat {

ParkedStream::ParkedStream(int fd) : fd_(fd) {
  std::fflush(stdout);
  std::fflush(stderr);
  saved_ = ::dup(fd);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ < 0 || null < 0) {
    if (null >= 0) ::close(null);
    return;
  }
  ::dup2(null, fd);
  ::close(null);
}

ParkedStream::~ParkedStream() {
  if (saved_ < 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(saved_, fd_);
  ::close(saved_);
}

}  // namespace plat
