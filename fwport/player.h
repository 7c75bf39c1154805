// The emulated player: one process-wide instance behind the NORFW_* calls.
#pragma once

#include <cstdint>
#include <string>

#include "fwport/fault_plan.h"
#include "fwport/settings.h"

namespace fwport {

class Player {
 public:
  static Player& Instance();

  std::uint32_t CheckDevice();
  std::uint32_t GetId(std::uint8_t* buffer, std::uint32_t count);
  std::uint32_t SetFlashKind(std::uint32_t kind);
  std::uint32_t Reset();
  std::uint32_t Read(void* buffer, std::uint32_t address, std::uint32_t blocks);
  std::uint32_t Write(const void* data, std::uint32_t address, std::uint32_t blocks);
  std::uint32_t Erase(std::uint32_t first, std::uint32_t last, std::uint32_t large);
  std::uint32_t Battery(std::uint32_t value);
  std::uint32_t NoticeEof(std::uint32_t value);
  std::uint32_t Extended(int number, std::uint32_t value);

 private:
  // Reads the settings again and counts the call against the fault rules.
  Verdict Begin(CallKind kind);
  bool Attached() const;
  std::uint32_t Jedec() const;
  void Log(const std::string& line, bool failed) const;

  SettingsWatch watch_;
  FaultPlan faults_;
};

}  // namespace fwport
