// Undo: every completed change can be taken back, newest first, to the
// player of before byte for byte; undo refuses a player changed outside
// the host. Restore refuses a backup of another player.
#include "host_lock_fixture.h"

namespace fattest {
namespace {

// Matches may overlap, as the search goes on one character after each hit: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(HostLocks, UndoTakesBackEveryKindOfChangeByteForByte) {
  Blank(k8M);
  const auto blank = Image();
  std::string out;
  ASSERT_EQ(Host({"replace", "1", WriteFile("Bear.bin", Pattern(5000, 1))}, &out), 0) << out;
  ASSERT_EQ(Host({"replace", "2", WriteFile("Fox.bin", Pattern(9000, 2))}, &out), 0) << out;
  ASSERT_EQ(Host({"replace", "3", WriteFile("Owl.bin", Pattern(6000, 3))}, &out), 0) << out;
  const std::string backup = (dir_ / "player.backup").string();
  // Holds Bear, Fox and Owl for the restore step at the end. Taking a backup is no change, so it
  // adds nothing to the history counted below.
  ASSERT_EQ(Host({"backup", backup}, &out), 0) << out;

  struct Step {
    Args change;
    const char* says;  // in its output
  };
  // The order matters, as each step works on what the earlier ones left: the second put needs
  // First in slot 4 to replace, the rename finds Owl in slot 6 only after the move, and restore,
  // coming last, meets a player that differs from the backup.
  const Step steps[] = {
      {{"put", "4", WavNamed("First", 1.0), "--title", "First"}, "slot 4: \"First\""},
      {{"put", "4", WavNamed("Second", 1.2), "--title", "Second", "--json"}, "\"replaced\": \"First\""},
      {{"replace", "2", WriteFile("Vixen.bin", Pattern(12000, 4))}, "replaced \"Fox\" in slot 2; 'taledeck undo' brings it back"},
      {{"remove", "1"}, "removed \"Bear\""},
      {{"move", "3", "6"}, "moved \"Owl\""},
      {{"rename", "6", "Owlet"}, "renamed \"Owl\""},
      {{"flash", "defrag"}, "defragmented"},
      {{"restore", backup}, "restored 33 stories"},
  };
  std::vector<std::vector<uint8_t>> before;
  for (const Step& s : steps) {
    SCOPED_TRACE(Join(s.change));
    // before[i] is the image just before steps[i], so it is what the undo of that step must give
    // back.
    before.push_back(Image());
    ASSERT_EQ(Host(s.change, &out), 0) << out;
    EXPECT_NE(out.find(s.says), std::string::npos) << out;
    // A step that changed nothing would make the comparison after its undo worthless.
    EXPECT_FALSE(Image() == before.back());
  }
  ASSERT_EQ(Host({"history", "--json"}, &out), 0) << out;
  // Eight steps and the three replaces before them make 11 entries.
  EXPECT_EQ(Count(out, "\"id\": "), std::size(steps) + 3) << out;
  EXPECT_EQ(Count(out, "\"next\": true"), 1u) << out;
  EXPECT_LT(out.find("\"command\": \"restore\""), out.find("\"command\": \"flash defrag\"")) << out;
  EXPECT_NE(out.find("\"summary\": \"put slot 4 \\\"Second\\\" (replaced \\\"First\\\")\""), std::string::npos) << out;

  // A dry run writes nothing.
  const auto last = Image();
  ASSERT_EQ(Host({"undo", "--dry-run"}, &out), 0) << out;
  EXPECT_NE(out.find("would undo restore player.backup"), std::string::npos) << out;
  EXPECT_TRUE(Image() == last);

  // Counts from 7 down to 0. The test comes before the decrement, so the body never sees the
  // unsigned index after it wraps.
  for (size_t i = std::size(steps); i-- > 0;) {
    SCOPED_TRACE("undo of " + Join(steps[i].change));
    ASSERT_EQ(Host({"undo", "--json"}, &out), 0) << out;
    // A change is listed under its first argument, except that flash is recorded together with its
    // subcommand, as flash defrag.
    EXPECT_NE(out.find("\"command\": \"" + steps[i].change[0] + (steps[i].change[0] == "flash" ? " defrag" : "") + "\""),
              std::string::npos)
        << out;
    EXPECT_TRUE(Image() == before[i]);
    EXPECT_EQ(Host({"flash", "check", "--deep"}, &out), 0) << out;
  }
  // The three that built the player, then nothing is left to undo.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Host({"undo"}, &out), 0) << out;
  EXPECT_TRUE(Image() == blank);
  EXPECT_EQ(Host({"undo"}, &out), 1) << out;
  EXPECT_NE(out.find("nothing to undo"), std::string::npos) << out;
  ASSERT_EQ(Host({"history", "--json"}, &out), 0) << out;
  EXPECT_NE(out.find("{\"changes\": []}"), std::string::npos) << out;
}

TEST_F(HostLocks, UndoRefusesAPlayerChangedOutsideTheHost) {
  Blank(k8M);
  std::string out;
  ASSERT_EQ(Host({"replace", "1", WriteFile("Bear.bin", Pattern(5000, 1))}, &out), 0) << out;
  ASSERT_EQ(Host({"rename", "1", "Bruin"}, &out), 0) << out;
  ASSERT_EQ(Host({"history"}, &out), 0) << out;
  EXPECT_NE(out.find("rename slot 1 \"Bear\" to \"Bruin\""), std::string::npos) << out;
  // Changes the player without a Host command, so it no longer matches the state that the rename
  // left.
  Populate({{u"Intruder", Pattern(3000, 9)}});
  const auto changed = Image();
  EXPECT_EQ(Host({"undo"}, &out), 1) << out;
  EXPECT_NE(out.find("was changed since"), std::string::npos) << out;
  EXPECT_TRUE(Image() == changed);
  ASSERT_EQ(Host({"history", "--json"}, &out), 0) << out;
  // After the outside change no entry is on offer, while the plain listing below still counts the
  // replace and the rename as 2 older changes.
  EXPECT_NE(out.find("{\"changes\": []}"), std::string::npos) << out;
  ASSERT_EQ(Host({"history"}, &out), 0) << out;
  EXPECT_NE(out.find("2 older changes cannot be undone"), std::string::npos) << out;
  // A damaged record is refused before anything is written.
  ASSERT_EQ(Host({"remove", "1"}, &out), 0) << out;
  // The remove was made after the outside change, so undo has a fresh record to use and the
  // refusal below comes from the damage, not from a mismatch.
  const auto removed = Image();
  for (const auto& folder : fs::recursive_directory_iterator(state_))
    if (folder.path().extension() == ".undo") {
      // Opened for both reading and writing, so the file is not truncated: the put replaces the
      // tenth byte from the end and the length stays the same.
      std::fstream f(folder.path(), std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(-10, std::ios::end);
      f.put('\x7f');
    }
  EXPECT_EQ(Host({"undo"}, &out), 1) << out;
  EXPECT_NE(out.find("damaged"), std::string::npos) << out;
  EXPECT_TRUE(Image() == removed);
}

// The newest 16 changes are kept, the oldest dropped first.
TEST_F(HostLocks, UndoKeepsTheNewestChanges) {
  Blank(k8M);
  std::string out;
  ASSERT_EQ(Host({"replace", "1", WriteFile("Bear.bin", Pattern(5000, 1))}, &out), 0) << out;
  std::vector<std::vector<uint8_t>> before;
  // With the first replace this makes 19 changes, so the three oldest drop out: the replace and
  // the renames to Name0 and Name1.
  for (int i = 0; i < 18; ++i) {
    before.push_back(Image());
    ASSERT_EQ(Host({"rename", "1", "Name" + std::to_string(i)}, &out), 0) << out;
  }
  ASSERT_EQ(Host({"history", "--json"}, &out), 0) << out;
  EXPECT_EQ(Count(out, "\"id\": "), 16u) << out;
  EXPECT_NE(out.find("\"summary\": \"rename slot 1 \\\"Name16\\\" to \\\"Name17\\\"\", \"time\""), std::string::npos) << out;
  // Sixteen undos, with i from 17 down to 2. The last takes back the rename to Name2, so the
  // player ends at before[2] with its story called Name1.
  for (size_t i = 18; i-- > 2;) {
    ASSERT_EQ(Host({"undo"}, &out), 0) << out;
    EXPECT_TRUE(Image() == before[i]);
  }
  EXPECT_EQ(Host({"undo"}, &out), 1) << out;
  EXPECT_TRUE(Image() == before[2]);
}

// Empty entries are no shared story: a backup of another player that has
// them too is refused without --force.
TEST_F(HostLocks, RestoreRefusesAnotherPlayersBackup) {
  Blank(k8M);
  std::string out;
  ASSERT_EQ(Host({"replace", "1", WriteFile("Bear.bin", Pattern(5000, 1))}, &out), 0) << out;
  const std::string backup = (dir_ / "a.backup").string();
  ASSERT_EQ(Host({"backup", backup}, &out), 0) << out;
  const auto a = Image();

  // Starts a second player in place of the first, with a story whose bytes are not in the backup.
  Blank(k8M);
  ASSERT_EQ(Host({"replace", "1", WriteFile("Cat.bin", Pattern(7000, 2))}, &out), 0) << out;
  const auto b = Image();
  EXPECT_EQ(Host({"restore", backup}, &out), 1) << out;
  EXPECT_NE(out.find("of another player"), std::string::npos) << out;
  EXPECT_TRUE(Image() == b);
  EXPECT_EQ(Host({"restore", "--force", backup}, &out), 0) << out;
  EXPECT_TRUE(Image() == a);

  // A player that shares a story by its bytes, and a blank one, take it.
  Blank(k8M);
  // The same bytes as in the backup but in slot 2, so the match does not depend on the slot. The
  // restore still brings back the whole image of the first player.
  ASSERT_EQ(Host({"replace", "2", WriteFile("Bear.bin", Pattern(5000, 1))}, &out), 0) << out;
  EXPECT_EQ(Host({"restore", backup}, &out), 0) << out;
  EXPECT_TRUE(Image() == a);
  Blank(k8M);
  EXPECT_EQ(Host({"restore", backup}, &out), 0) << out;
  EXPECT_TRUE(Image() == a);
}

}  // namespace
}  // namespace fattest
