// Shared set-up of the host's safety-net tests: the host run in the test's
// folder with its own state folder, stories read back and compared, and
// faults stepped through every mutating flash call of a change.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <utility>

#include "fat_fixture.h"
#include "platform/wav.h"

namespace fattest {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;

inline std::string Join(const Args& args) {
  std::string text;
  for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

struct Story {
  std::u16string name;
  std::vector<uint8_t> data;  // whole clusters as the flash holds them
};

class HostSafety : public FlashTest {
 protected:
  void SetUp() override {
    FlashTest::SetUp();
    state_ = (dir_ / "state").string();
    stateEnv_ = std::make_unique<plat::testing::ScopedEnv>("TALEDECK_STATE_DIR", state_.c_str());
    // In the test's folder: replace stages the story library's copies in the current one.
    home_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(home_);
    stateEnv_.reset();
    FlashTest::TearDown();
  }

  static std::string HostPath() { return TD_BIN_DIR "/" + plat::testing::ExecutableName("taledeck"); }
  // Exit status; standard output and standard error in `out`. A non-empty
  // `fault` sets the player's fault rules for this run only.
  int Host(const Args& args, std::string* out = nullptr, const std::string& fault = "") {
    Args argv{HostPath(), "--image", image_};
    argv.insert(argv.end(), args.begin(), args.end());
    plat::testing::ScopedEnv faults("FWPORT_FAULT", fault.empty() ? nullptr : fault.c_str());
    std::string text;
    const int status = plat::testing::RunProgram(argv, &text);
    if (out) *out = text;
    return status;
  }

  // A 16 kHz mono 16-bit WAV of a gliding tone.
  std::string Wav(double seconds) {
    const std::string path = (dir_ / "Tale.wav").string();
    const uint32_t n = static_cast<uint32_t>(seconds * 16000);
    std::vector<uint8_t> b(44 + 2 * n);
    const auto header = plat::wav::CanonicalHeader(plat::wav::PcmFormat::Pcm16(1, 16000), 2 * n);
    std::copy(header->begin(), header->end(), b.begin());
    for (uint32_t i = 0; i < n; ++i) {
      const double t = i / 16000.0;
      const auto s = static_cast<int16_t>(9000 * std::sin(2 * 3.14159265 * (200 + 300 * t) * t));
      plat::StoreLe16(&b[44 + 2 * i], static_cast<uint16_t>(s));
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
  }

  std::vector<Story> Stories(bool* readable = nullptr) {
    uint32_t listed = 0;
    std::vector<Story> out;
    for (auto& l : ReadAll(&listed)) out.push_back({l.name, l.readOk ? l.data : std::vector<uint8_t>()});
    if (readable) *readable = listed == 0;
    return out;
  }

  // Every story of before is where it was with its bytes; `at` holds the
  // story of before or `added` (which may also be appended at the end).
  bool Intact(const std::vector<Story>& before, size_t at, const std::vector<uint8_t>& added, bool* landed = nullptr) {
    bool readable = false;
    const auto now = Stories(&readable);
    if (!readable) return false;
    bool isNew = false;
    for (size_t i = 0; i < std::max(before.size(), now.size()); ++i) {
      if (i >= now.size()) return false;
      if (i == at && now[i].data == added) {
        isNew = true;
        continue;
      }
      if (i >= before.size() || now[i].data != before[i].data || now[i].name != before[i].name) return false;
    }
    if (landed) *landed = isNew;
    return now.size() == before.size() + (isNew && at >= before.size() ? 1 : 0);
  }

  std::vector<std::string> MutatingCalls() const {
    std::vector<std::string> calls;
    for (const std::string& line : LogLines())
      if (line.rfind("write ", 0) == 0 || line.rfind("erase ", 0) == 0) calls.push_back(line);
    return calls;
  }

  // Each fault rule that hits one of `calls` (the log lines of a change's
  // mutating calls): the failure of that call alone, a cut and a tear
  // there; with the call it hits.
  static std::vector<std::pair<std::string, std::string>> FaultRules(const std::vector<std::string>& calls) {
    std::vector<std::pair<std::string, std::string>> rules;
    int writes = 0, erases = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      const bool write = calls[i][0] == 'w';
      const int ordinal = write ? ++writes : ++erases;
      rules.emplace_back(std::string(write ? "write:" : "erase:") + std::to_string(ordinal), calls[i]);
      rules.emplace_back("cut:" + std::to_string(i + 1), calls[i]);
      rules.emplace_back("tear:" + std::to_string(i + 1), calls[i]);
    }
    return rules;
  }

  // Faults of every kind at each mutating call of `change`: the check tells
  // the truth, and recovery brings back every story (and the new one when
  // the change had gone through).
  void StepFaults(const Args& change, size_t at, const std::vector<uint8_t>& added) {
    const auto base = Image();
    const auto before = Stories();
    Log(true);
    std::string out;
    ASSERT_EQ(Host(change, &out), 0) << out;
    const auto calls = MutatingCalls();
    Log(false);
    ASSERT_GE(calls.size(), 4u);
    for (const auto& [rule, call] : FaultRules(calls)) {
      SCOPED_TRACE(Join(change) + " with " + rule + " at " + call);
      SetImage(base);
      fs::remove_all(state_);
      const int status = Host(change, &out, rule);
      const bool intact = Intact(before, at, added);
      EXPECT_EQ(Host({"flash", "check"}, &out), intact ? 0 : 1) << out;
      EXPECT_EQ(Host({"flash", "recover"}, &out), 0) << out;
      bool landed = false;
      EXPECT_TRUE(Intact(before, at, added, &landed)) << out;
      if (status == 0 && !added.empty()) {
        EXPECT_TRUE(landed);
      }
      EXPECT_EQ(Host({"flash", "check"}, &out), 0) << out;
    }
  }

  // The player lists exactly `expected`, names and bytes.
  bool Holds(const std::vector<Story>& expected) {
    bool readable = false;
    const auto now = Stories(&readable);
    if (!readable || now.size() != expected.size()) return false;
    for (size_t i = 0; i < now.size(); ++i)
      if (now[i].name != expected[i].name || now[i].data != expected[i].data) return false;
    return true;
  }

  // As StepFaults, for a change that only rewrites the table: afterwards
  // the player holds what it held before or the change's whole result.
  void StepTableFaults(const Args& change) {
    const auto base = Image();
    const auto before = Stories();
    Log(true);
    std::string out;
    ASSERT_EQ(Host(change, &out), 0) << out;
    const auto calls = MutatingCalls();
    Log(false);
    const auto after = Stories();
    ASSERT_FALSE(Holds(before)) << Join(change) << " changed nothing";
    ASSERT_GE(calls.size(), 2u);
    for (const auto& [rule, call] : FaultRules(calls)) {
      SCOPED_TRACE(Join(change) + " with " + rule + " at " + call);
      SetImage(base);
      fs::remove_all(state_);
      const int status = Host(change, &out, rule);
      EXPECT_EQ(Host({"flash", "check"}, &out), Holds(before) || Holds(after) ? 0 : 1) << out;
      EXPECT_EQ(Host({"flash", "recover"}, &out), 0) << out;
      EXPECT_TRUE(status == 0 ? Holds(after) : Holds(before) || Holds(after)) << out;
      EXPECT_EQ(Host({"flash", "check"}, &out), 0) << out;
    }
  }

  // The bytes `put` makes of the WAV, as the flash holds them.
  std::vector<uint8_t> PutResult(const Args& put, size_t at) {
    const auto base = Image();
    std::string out;
    EXPECT_EQ(Host(put, &out), 0) << out;
    auto now = Stories();
    SetImage(base);
    fs::remove_all(state_);
    return at < now.size() ? now[at].data : std::vector<uint8_t>();
  }

  std::string state_;
  std::unique_ptr<plat::testing::ScopedEnv> stateEnv_;
  fs::path home_;
};

}  // namespace fattest

