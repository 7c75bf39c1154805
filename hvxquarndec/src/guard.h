// Keeps exceptions inside the library: each export runs its body here.
#pragma once

#include <exception>

namespace quarn {

template <typename Result, typename Body>
Result Guarded(Result onError, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onError;
  }
}

}  // namespace quarn
