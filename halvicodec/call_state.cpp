/*
 * Holds the one CallState that both exports share, and empties its lists.
 */
#include "call_state.h"

namespace orla {

void CallState::ClearLists() {
  sourcePaths.clear();
  segmentParams.clear();
  outputSizes.clear();
}

CallState& GlobalState() {
  static CallState state;
  return state;
}

}  // namespace orla
