// Any bytes as the player's settings and fault rules, then a run of calls
// against the rules. Three lines (identification, fault rules, battery)
// go through the settings reader (fed directly: the C library keeps every
// value ever given to setenv, so millions of runs would fill the memory);
// the rest are call kinds. Once
// unplugged the player fails every counted call, and a tear happens once.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fwport/fault_plan.h"
#include "fwport/settings.h"

namespace {

std::string Line(const std::uint8_t*& p, const std::uint8_t* end) {
  std::string s;
  while (p < end && *p != '\n') {
    if (*p != 0) s.push_back(static_cast<char>(*p));  // no NUL in an environment value
    ++p;
  }
  if (p < end) ++p;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* p = data;
  const std::uint8_t* end = data + size;
  const std::string jedec = Line(p, end), fault = Line(p, end), battery = Line(p, end);
  fwport::SettingsWatch watch([&](const char* name) -> std::optional<std::string> {
    const std::string n = name;
    if (n == "FWPORT_JEDEC") return jedec;
    if (n == "FWPORT_FAULT") return fault;
    if (n == "FWPORT_BATTERY") return battery;
    return std::nullopt;
  });
  if (!watch.Refresh()) std::abort();  // the first read always starts the counting
  const fwport::Settings& s = watch.Current();
  if (s.faultRules != fault) std::abort();
  if (s.jedec != fwport::ParseJedec(jedec)) std::abort();
  if (s.jedec && jedec.size() != 8) std::abort();
  if (watch.Refresh()) std::abort();  // nothing changed

  fwport::FaultPlan plan;
  plan.Reset(s.faultRules);
  int tears = 0;
  for (; p < end; ++p) {
    const auto kind = static_cast<fwport::CallKind>(*p % 4);
    const bool wasUnplugged = plan.Unplugged();
    const fwport::Verdict v = plan.Decide(kind);
    if (wasUnplugged && v != fwport::Verdict::kFail) std::abort();
    if (v == fwport::Verdict::kTear && ++tears > 1) std::abort();
  }
  return 0;
}
