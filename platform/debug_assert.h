// Invariants that shortcuts rely on, checked in debug builds (the sanitizer
// build is one) and compiled away otherwise. A broken invariant stops the
// process there and then: carrying on would give wrong output silently.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace plat {

[[noreturn]] inline void DebugAssertFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace plat

#ifndef NDEBUG
#define TD_DEBUG_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::plat::DebugAssertFailed(#condition, __FILE__, __LINE__))
#else
#define TD_DEBUG_ASSERT(condition) static_cast<void>(0)
#endif
