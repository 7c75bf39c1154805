#include "platform/debug_assert.h"

#include <gtest/gtest.h>

namespace {

// Debug builds stop on a broken invariant; release builds do not even
// evaluate the condition.
TEST(DebugAssert, ChecksOnlyInDebugBuilds) {
  int evaluated = 0;
  auto broken = [&] {
    ++evaluated;
    return false;
  };
#ifndef NDEBUG
  EXPECT_DEATH(TD_DEBUG_ASSERT(broken()), "invariant broken: broken\\(\\)");
  TD_DEBUG_ASSERT(evaluated == 0);  // the death ran in a child process
#else
  static_cast<void>(broken);
  TD_DEBUG_ASSERT(broken());
  EXPECT_EQ(evaluated, 0);
#endif
}

}  // namespace
