/*
 * Parses a rule string and then decides, call by call, which calls fail. Reset loads the rules and
 * zeroes the counters; Decide advances the counters and compares them with the rule numbers,
 * counting from 1. A cut or tear latches the unplugged state, which lasts until the next Reset.
 */
#include "fwport/fault_plan.h"

#include <cstdlib>

namespace fwport {

void FaultPlan::Reset(const std::string& rules) {
  rules_.clear();
  reads_ = writes_ = erases_ = mutating_ = 0;
  unplugged_ = false;
  std::size_t start = 0;
  // With `<=`, an empty string or a trailing comma yields one last empty item, dropped for want of
  // a colon.
  while (start <= rules.size()) {
    std::size_t comma = rules.find(',', start);
    std::string item = rules.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? rules.size() + 1 : comma + 1;
    std::size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    std::string name = item.substr(0, colon);
    std::string count = item.substr(colon + 1);
    // strtoull would take a sign, so "read:-1" is dropped here instead of becoming a huge number.
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) continue;
    std::uint64_t n = std::strtoull(count.c_str(), nullptr, 10);
    // Counters are raised before they are compared, so 0 could never match.
    if (n == 0) continue;
    Rule::Type type;
    if (name == "read") type = Rule::Type::kRead;
    else if (name == "write") type = Rule::Type::kWrite;
    else if (name == "erase") type = Rule::Type::kErase;
    else if (name == "cut") type = Rule::Type::kCut;
    else if (name == "tear") type = Rule::Type::kTear;
    else continue;
    rules_.push_back({type, n});
  }
}

Verdict FaultPlan::Decide(CallKind kind) {
  if (unplugged_) return Verdict::kFail;
  std::uint64_t* counter = nullptr;
  Rule::Type single = Rule::Type::kRead;
  switch (kind) {
    case CallKind::kRead: counter = &reads_; single = Rule::Type::kRead; break;
    case CallKind::kWrite: counter = &writes_; single = Rule::Type::kWrite; break;
    case CallKind::kErase: counter = &erases_; single = Rule::Type::kErase; break;
    case CallKind::kOther: return Verdict::kProceed;
  }
  ++*counter;
  if (kind != CallKind::kRead) {
    // Writes and erases share this counter: under "cut:2" a write followed by an erase unplugs at
    // the erase.
    ++mutating_;
    for (const Rule& r : rules_) {
      if (r.type == Rule::Type::kCut && r.n == mutating_) {
        unplugged_ = true;
        return Verdict::kFail;
      }
    }
    for (const Rule& r : rules_) {
      if (r.type == Rule::Type::kTear && r.n == mutating_) {
        unplugged_ = true;
        return Verdict::kTear;
      }
    }
  }
  for (const Rule& r : rules_)
    if (r.type == single && r.n == *counter) return Verdict::kFail;
  return Verdict::kProceed;
}

}  // namespace fwport
