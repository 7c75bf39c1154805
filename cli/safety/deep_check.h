// What 'flash check' learns from the state folder: a change that did not
// end cleanly, and (--deep) the checksums of the stories the host wrote.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli::safety {

struct SavedStateCheck {
  std::string problem;       // empty: nothing lost that the saved state shows
  bool recoverable = false;  // a saved state can put the player back
};
SavedStateCheck CheckSavedState();

struct DeepCheck {
  std::vector<std::string> problems;
  std::size_t checked = 0, unrecorded = 0;
};
DeepCheck CheckStoryChecksums();

}  // namespace cli::safety
