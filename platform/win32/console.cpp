/*
 * Points a descriptor at NUL for the life of a ParkedStream, then puts its old target back.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace plat {

ParkedStream::ParkedStream(int fd) : fd_(fd) {
  // Text buffered so far belongs to the old target, so it must leave before the switch.
  std::fflush(stdout);
  std::fflush(stderr);
  saved_ = _dup(fd);
  const int null = _open("NUL", _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (saved_ < 0 || null < 0) {
    if (null >= 0) _close(null);
    return;
  }
  _dup2(null, fd);
  _close(null);
}

ParkedStream::~ParkedStream() {
  if (saved_ < 0) return;
  // Text buffered meanwhile must still go to NUL.
  std::fflush(stdout);
  std::fflush(stderr);
  _dup2(saved_, fd_);
  _close(saved_);
}

}  // namespace plat
