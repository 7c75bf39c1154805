// Reading the reference data that the repository carries (testdata/, or
// wherever TD_SHARED_DIR points). A file that is missing or empty throws:
// GoogleTest reports the exception with the file's name as the test's
// failure, instead of the test running on empty data and crashing.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace td::test {

class MissingTestData : public std::runtime_error {
 public:
  explicit MissingTestData(const std::string& path)
      : std::runtime_error("test data missing or empty: " + path + " (restore testdata/ or set TD_SHARED_DIR)") {}
};

// TD_SHARED_DIR + "/" + relative.
inline std::string DataPath(const std::string& relative) { return std::string(TD_SHARED_DIR) + "/" + relative; }

// Every byte of a reference file; throws MissingTestData when there is none.
inline std::vector<std::uint8_t> ReadDataFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw MissingTestData(path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) throw MissingTestData(path);
  return bytes;
}

}  // namespace td::test
