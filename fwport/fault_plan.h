// Fault rules of the emulated player: which call fails, and when the
// player is "unplugged" (every later call fails).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fwport {

enum class CallKind { kRead, kWrite, kErase, kOther };

enum class Verdict {
  kProceed,
  kFail,  // fail without touching the image
  kTear,  // do the first half, then fail
};

class FaultPlan {
 public:
  // Parses "read:N,write:N,erase:N,cut:N,tear:N" (any subset, any order);
  // unknown or malformed rules are ignored. Counting starts again.
  void Reset(const std::string& rules);
  // Counts the call and says what happens to it.
  Verdict Decide(CallKind kind);
  bool Unplugged() const { return unplugged_; }

 private:
  struct Rule {
    enum class Type { kRead, kWrite, kErase, kCut, kTear } type;
    std::uint64_t n;
  };
  std::vector<Rule> rules_;
  std::uint64_t reads_ = 0, writes_ = 0, erases_ = 0, mutating_ = 0;
  bool unplugged_ = false;
};

}  // namespace fwport
