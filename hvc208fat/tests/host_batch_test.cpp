// Several stories at once: put of many files and sync of a folder land the
// same story bytes in the same slots as one put after another, in one
// change that undo and recovery take back whole.
#include <algorithm>

#include "host_lock_fixture.h"

namespace fattest {
namespace {

class HostBatch : public HostLocks {
 protected:
  // A logged erase or write in the table region.
  static bool InTable(const std::string& call) {
    const auto space = call.find(' ');
    return std::stoul(call.substr(space + 1), nullptr, 16) < kDataStart;
  }
  static std::vector<uint8_t> NotAudio() {
    const std::string text = "not audio at all\n";
    return {text.begin(), text.end()};
  }
  // Three short WAVs of different lengths, named as the stories.
  std::vector<std::string> Tales() { return {WavNamed("Bear", 1.0), WavNamed("Fox", 1.5), WavNamed("Owl", 0.7)}; }

  std::string SyncJson(const std::string& folder, const Args& more = {}) {
    Args args{"sync", folder, "--json", "-j", "2"};
    args.insert(args.end(), more.begin(), more.end());
    std::string out;
    Host(args, &out);
    return out;
  }
  // "action slot title" for each row of a sync plan, in order.
  static std::vector<std::string> PlanRows(const std::string& json) {
    std::vector<std::string> rows;
    for (size_t at = 0; (at = json.find("{\"action\": \"", at)) != std::string::npos;) {
      at += 12;
      const std::string action = json.substr(at, json.find('"', at) - at);
      const size_t slot = json.find("\"slot\": ", at) + 8;
      const std::string slotText = json.substr(slot, json.find(',', slot) - slot);
      const size_t title = json.find("\"title\": \"", at) + 10;
      rows.push_back(action + " " + slotText + " " + json.substr(title, json.find('"', title) - title));
    }
    return rows;
  }
};

TEST_F(HostBatch, BatchLandsTheSameStoriesAsOnePutAfterAnotherInOneUndoStep) {
  const auto tales = Tales();
  Blank(k8M);
  std::string out;
  for (size_t i = 0; i < tales.size(); ++i)
    ASSERT_EQ(Host({"put", std::to_string(3 + i), tales[i]}, &out), 0) << out;
  const auto oneByOne = Stories();

  Blank(k8M);
  fs::remove_all(state_);
  Log(true);
  ASSERT_EQ(Host({"put", "3", tales[0], tales[1], tales[2], "-j", "3"}, &out), 0) << out;
  const auto calls = MutatingCalls();
  Log(false);
  const auto batch = Stories();
  ASSERT_EQ(batch.size(), oneByOne.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    EXPECT_EQ(batch[i].name, oneByOne[i].name) << i;
    EXPECT_EQ(batch[i].data, oneByOne[i].data) << i;
  }
  // One table write for the batch, and each data sector erased once.
  std::vector<std::string> erased;
  size_t tableErases = 0;
  for (const std::string& c : calls) {
    if (c.rfind("erase ", 0) != 0) continue;
    if (InTable(c)) ++tableErases;
    else erased.push_back(c);
  }
  EXPECT_LE(tableErases, 1u) << Join(calls);
  std::sort(erased.begin(), erased.end());
  EXPECT_EQ(std::adjacent_find(erased.begin(), erased.end()), erased.end()) << Join(calls);

  // One undo step takes the whole batch back.
  ASSERT_EQ(Host({"undo"}, &out), 0) << out;
  EXPECT_TRUE(Stories().empty() || std::all_of(Stories().begin(), Stories().end(), [](const Story& s) {
                return s.data.empty();
              })) << out;
}

TEST_F(HostBatch, FailedFilesAreNamedAndTheOthersGoInFreeSlots) {
  Blank(k8M);
  std::string out;
  ASSERT_EQ(Host({"put", "1", WavNamed("First", 0.5)}, &out), 0) << out;
  const std::string bad = WriteFile("Broken.wav", NotAudio());
  const auto tales = Tales();
  EXPECT_EQ(Host({"put", "--first-free", tales[0], bad, tales[1], "--json"}, &out), 1) << out;
  // As JSON writes it: a Windows path's backslashes doubled.
  std::string quoted = bad;
  for (std::size_t i = 0; (i = quoted.find('\\', i)) != std::string::npos; i += 2) quoted.insert(i, 1, '\\');
  EXPECT_NE(out.find("\"file\": \"" + quoted + "\""), std::string::npos) << out;
  const auto now = Stories();
  ASSERT_GE(now.size(), 32u);
  EXPECT_EQ(now[30].name, u"First");
  EXPECT_EQ(now[31].name, u"Bear");  // slot 2
  EXPECT_EQ(now[32].name, u"Fox");   // slot 3
}

// The conversions start while the batch is still planned: a batch refused
// then ends them with nothing converted and the player as it was.
TEST_F(HostBatch, ABatchThatDoesNotFitConvertsNothing) {
  Blank(k8M);
  std::string out;
  constexpr uint64_t kDataArea = 8126464;  // of the 8 MiB player
  ASSERT_EQ(Host({"replace", "1", WriteFile("Big.bin", Pattern(static_cast<uint32_t>(kDataArea - 4096), 3))}, &out), 0)
      << out;
  const auto full = Stories();
  const auto tales = Tales();
  EXPECT_EQ(Host({"put", "2", tales[0], tales[1], tales[2]}, &out), 1) << out;
  EXPECT_NE(out.find("do not fit"), std::string::npos) << out;
  EXPECT_EQ(out.find("converted "), std::string::npos) << out;
  const auto now = Stories();
  ASSERT_EQ(now.size(), full.size());
  for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i].data, full[i].data) << i;
}

TEST_F(HostBatch, SyncPlansEachKindOfChange) {
  Blank(k8M);
  const fs::path lib = dir_ / "lib";
  fs::create_directories(lib);
  fs::copy_file(WavNamed("a", 1.0), lib / "01 The Bear.wav");
  fs::copy_file(WavNamed("b", 0.6), lib / "Fox.wav");
  fs::copy_file(WavNamed("c", 0.8), lib / "Owl.wav");
  std::string out;
  ASSERT_NE(SyncJson(lib.string()).find("\"changed\": true"), std::string::npos);

  // Changed, unchanged, renamed, removed and undecodable files at once.
  // Removed first: mingw's copy_file refuses to overwrite.
  fs::remove(lib / "Owl.wav");
  fs::copy_file(WavNamed("d", 0.9), lib / "Owl.wav");
  fs::rename(lib / "01 The Bear.wav", lib / "01 Bruin.wav");
  fs::remove(lib / "Fox.wav");
  fs::copy_file(WriteFile("junk", NotAudio()), lib / "05 Noise.wav");
  fs::copy_file(WavNamed("e", 0.5), lib / "Wolf.wav");
  const auto before = Stories();
  const std::vector<std::string> expected = {"rename 1 Bruin", "remove 2 Fox", "replace 3 Owl", "add 4 Wolf",
                                             "fail 5 Noise"};
  EXPECT_EQ(PlanRows(SyncJson(lib.string(), {"--delete", "--dry-run"})), expected);
  EXPECT_EQ(Stories().size(), before.size());  // a dry run changes nothing

  out = SyncJson(lib.string(), {"--delete"});
  EXPECT_EQ(PlanRows(out), expected) << out;
  const auto now = Stories();
  ASSERT_GE(now.size(), 34u);
  EXPECT_EQ(now[30].name, u"Bruin");
  EXPECT_EQ(now[30].data, before[30].data);  // renamed, not converted again
  EXPECT_TRUE(now[31].data.empty());
  EXPECT_EQ(now[32].name, u"Owl");
  EXPECT_NE(now[32].data, before[32].data);
  EXPECT_EQ(now[33].name, u"Wolf");

  // Unchanged now: everything is kept, nothing converted.
  const std::vector<std::string> kept = {"keep 1 Bruin", "keep 3 Owl", "keep 4 Wolf", "fail 5 Noise"};
  EXPECT_EQ(PlanRows(SyncJson(lib.string(), {"--dry-run"})), kept);

  // New numbers move the stories, not converted again: one with a new
  // title too, one gaining a number, and one onto a slot whose story moves.
  const auto placed = Stories();
  fs::rename(lib / "01 Bruin.wav", lib / "06 Bear.wav");
  fs::rename(lib / "Wolf.wav", lib / "02 Wolf.wav");
  fs::rename(lib / "Owl.wav", lib / "04 Owl.wav");
  out = SyncJson(lib.string());
  EXPECT_EQ(PlanRows(out), (std::vector<std::string>{"move 2 Wolf", "move 4 Owl", "fail 5 Noise", "move 6 Bear"})) << out;
  EXPECT_EQ(out.find("converted /"), std::string::npos) << out;
  const auto moved = Stories();
  ASSERT_EQ(moved.size(), 36u);
  const std::vector<std::pair<size_t, size_t>> moves = {{33, 31}, {32, 33}, {30, 35}};  // position from, to
  for (const auto& [from, to] : moves) EXPECT_EQ(moved[to].data, placed[from].data) << from << " to " << to;
  EXPECT_EQ(moved[31].name, u"Wolf");
  EXPECT_EQ(moved[33].name, u"Owl");
  EXPECT_EQ(moved[35].name, u"Bear");
  EXPECT_TRUE(moved[30].data.empty() && moved[32].data.empty());
  ASSERT_EQ(Host({"history"}, &out), 0) << out;
  EXPECT_NE(out.find("sync: 3 moved, 1 renamed"), std::string::npos) << out;
  EXPECT_EQ(PlanRows(SyncJson(lib.string(), {"--dry-run"})),
            (std::vector<std::string>{"keep 2 Wolf", "keep 4 Owl", "fail 5 Noise", "keep 6 Bear"}));

  // A player too small for the plan is refused before any conversion.
  uint64_t used = 0;
  for (const Story& story : Stories()) used += story.data.size();
  constexpr uint64_t kDataArea = 8126464;  // of the 8 MiB player
  const auto big = Pattern(static_cast<uint32_t>(kDataArea - used - 2048), 5);
  ASSERT_EQ(Host({"replace", "20", WriteFile("Big.bin", big)}, &out), 0) << out;
  fs::copy_file(WavNamed("f", 1.0), lib / "Lynx.wav");
  const auto full = Stories();
  EXPECT_EQ(Host({"sync", lib.string()}, &out), 1);
  EXPECT_NE(out.find("do not fit"), std::string::npos) << out;
  EXPECT_EQ(out.find("converted /"), std::string::npos) << out;
  EXPECT_EQ(Stories().size(), full.size());
}

TEST_F(HostBatch, CutDuringTheBatchTableWriteIsRecovered) {
  const auto tales = Tales();
  Blank(k8M);
  std::string out;
  ASSERT_EQ(Host({"put", "1", WavNamed("Keep", 0.5)}, &out), 0) << out;
  const auto base = Image();
  const auto before = Stories();
  Log(true);
  ASSERT_EQ(Host({"put", "1", tales[0], tales[1], tales[2]}, &out), 0) << out;
  const auto calls = MutatingCalls();
  Log(false);
  ASSERT_GE(calls.size(), 2u);
  // The last mutating calls write the table: cut in the midst of them.
  size_t tableWrite = calls.size();
  while (tableWrite > 0 && InTable(calls[tableWrite - 1])) --tableWrite;
  ASSERT_LT(tableWrite, calls.size()) << Join(calls);
  ++tableWrite;  // after its erase
  SetImage(base);
  fs::remove_all(fs::path(state_));
  EXPECT_NE(Host({"put", "1", tales[0], tales[1], tales[2]}, &out, "cut:" + std::to_string(tableWrite + 1)), 0) << out;
  Host({"flash", "recover"}, &out);
  bool readable = false;
  const auto after = Stories(&readable);
  ASSERT_TRUE(readable) << out;
  // Either the batch is all there or the player is as it was.
  if (after.size() == before.size()) {
    EXPECT_EQ(after[30].name, before[30].name) << out;
    EXPECT_EQ(after[30].data, before[30].data) << out;
  } else {
    EXPECT_EQ(after[30].name, u"Bear") << out;
    EXPECT_EQ(after[32].name, u"Owl") << out;
  }
}

}  // namespace
}  // namespace fattest
