// Story names, titles and the 1024-byte space unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hvc208fat/hvc208fat.h"
#include "taledeck/name_rules.h"

namespace taledeck {

inline constexpr std::uint64_t kSpaceUnit = 1024;

// A size counted in whole 1024-byte units (0 counts 0). 64-bit so that no
// size wraps around to a small one.
constexpr std::uint64_t RoundedSize(std::uint64_t size) {
  return (size + kSpaceUnit - 1) / kSpaceUnit * kSpaceUnit;
}

// A record's name as a string (up to its first zero unit, at most 15 units).
std::u16string RecordName(const FileInfo& record);
// Stores the first 14 units of name, zero units after it and in unit 15.
void SetRecordName(FileInfo& record, std::u16string_view name);

// The file name without the part from its last '.'.
std::u16string FileTitle(std::u16string_view fileName);
// The part of a path after its last '/' or '\'.
std::u16string FileNameOfPath(std::u16string_view path);

// Makes name differ, ignoring case, from every story already listed by
// appending "~N" (cutting the stem so that the name keeps 14 characters).
void MakeUniqueStoryName(std::u16string& name);

}  // namespace taledeck
