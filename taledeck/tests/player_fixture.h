// A per-test emulated player: a blank flash image in a temporary directory
// that is also the current directory (staging copies land there).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "hvc208fat/hvc208fat.h"

namespace player {

struct Story {
  std::u16string name;
  std::vector<std::uint8_t> data;
  bool operator==(const Story&) const = default;
};

void PrintTo(const Story& s, std::ostream* os);

// Bytes that differ per story and per offset.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed);

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void MakeImage(std::size_t bytes);
  // Writes a table of these stories straight through the file table.
  void Seed(const std::vector<Story>& stories);
  // What the flash holds, read through a handle of our own.
  std::vector<Story> Stories();
  std::vector<std::u16string> Names();
  static std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& data);
  void ReleaseTable();  // closes the library's table with the player detached

  std::filesystem::path dir_, old_;
  std::string image_;
};

}  // namespace player
