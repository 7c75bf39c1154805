// The story commands of the host, run as a separate process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/system.h"
#include "platform/testing/test_support.h"
#include "taledeck/tests/player_fixture.h"

namespace fs = std::filesystem;

namespace {

using player::Pattern;
using player::Story;

struct Result {
  int status;
  std::string out, err;
};

class Host : public player::PlayerTest {
 protected:
  // args: words apart by blanks; env: one NAME=VALUE or nothing.
  Result Taledeck(const std::string& args, const std::string& env = "", std::string image = "") {
    if (image.empty()) image = image_;
    std::vector<std::string> argv{TD_BIN_DIR "/" + plat::testing::ExecutableName("taledeck"), "--image", image};
    std::istringstream words(args);
    for (std::string w; words >> w;) argv.push_back(w);
    const auto eq = env.find('=');
    const std::string name = env.substr(0, eq);
    std::optional<plat::testing::ScopedEnv> setting;
    if (eq != std::string::npos) setting.emplace(name.c_str(), env.substr(eq + 1).c_str());
    Result r;
    r.status = plat::testing::RunProgram(argv, &r.out, &r.err);
    return r;
  }
  static std::vector<uint8_t> Read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }

  // A run and the exit status and part of the error line it must give.
  struct ErrorCase {
    std::string args, env, image;
    int status;
    const char* err;
  };
  void ExpectErrors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
      const Result r = Taledeck(c.args, c.env, c.image);
      EXPECT_EQ(r.status, c.status) << c.args << " " << c.env << " " << c.image << ": " << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << " " << c.image << ": " << r.err;
      EXPECT_EQ(r.err.find(".part"), std::string::npos) << r.err;  // no name of our own
    }
  }
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::vector<Story> Library() {
  std::vector<Story> v;
  for (int i = 0; i < 31; ++i) v.push_back({u"s" + std::u16string(1, u'a' + i % 26), Pattern(1024, uint8_t(i))});
  return v;
}

TEST_F(Host, ReplacedStoryExportsByteForByte) {
  Seed(Library());
  for (std::size_t size : {4096u, 5000u}) {
    const auto data = Pattern(size, 9);
    WriteFile("tale.bin", data);
    Result r = Taledeck("replace 1 tale.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    r = Taledeck("export 1 back.bin --force");
    ASSERT_EQ(r.status, 0) << r.err;
    auto back = Read("back.bin");
    ASSERT_EQ(back.size(), (size + 1023) / 1024 * 1024);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + static_cast<long>(size), back.end(), [](uint8_t b) { return b == 0xFF; }));
  }
  Result r = Taledeck("list --json");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("{\"position\": 30, \"slot\": 1, \"title\": \"tale\", \"size\": 5120"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"position\": 0, \"slot\": null, \"title\": \"sa\", \"size\": 1024"), std::string::npos);
  r = Taledeck("export --position 3 sys.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("sys.bin"), Library()[3].data);
}

TEST_F(Host, ExitStatusAndTexts) {
  // The player's own 30 entries: slot 1 is the next one.
  std::vector<Story> own = Library();
  own.resize(30);
  Seed(own);
  WriteFile("a.bin", Pattern(100, 1));
  ExpectErrors({
      {"status", "", "", 0, ""},
      {"list", "", "", 0, ""},
      {"replace 0 a.bin", "", "", 2, "SLOT"},
      {"replace 1 missing.bin", "", "", 1, "cannot read"},
      {"replace 1 a.bin", "FWPORT_FAULT=cut:1", "", 1,
       "failed at step SyncDrivceExV1: Device Error! Please re-plugin Device"},
      // The table write that failed is made again when the table is read.
      {"replace 1 a.bin", "FWPORT_FAULT=erase:2", "", 0,
       "failed at step SyncFATData: Can't write the story table to Device!, but the story is on the player"},
      {"export 2 o.bin", "", "", 1, "no story at slot 2 (it has 31 entries)"},
      {"convert missing.wav o.bin", "", "", 1, "cannot read"},
      {"convert a.bin o.bin --codec mp3", "", "", 2, "--codec"},
      {"convert a.bin o.bin --rate fast", "", "", 2, "--rate"},
      {"status", "", "/nonexistent", 1, "no player attached"},
      {"list", "", "/nonexistent", 1, "no player attached"},
      {"replace 1 a.bin", "", "/nonexistent", 1, "no player attached"},
  });
  // The table write left pending was retried when the table was next
  // opened, so the story is on the player now.
  Result r = Taledeck("export 1 back.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("back.bin").size(), 1024u);
}

// Usage errors, whether the declarations or the command find them: exit
// status 2, nothing on standard output and one line on standard error.
TEST_F(Host, UsageErrorsAreOneLineWithStatus2) {
  Seed(Library());
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"list --bogus", "taledeck list: unknown option --bogus (see 'taledeck list --help')"},
      {"list --al=1", "taledeck list: unknown option --al (see"},
      {"list --json=no", "taledeck list: option --json takes no value"},
      {"info -x f", "taledeck info: unknown option -x"},
      {"info", "taledeck info: needs FILE"},
      {"info a b", "taledeck info: unexpected argument b"},
      {"move 1", "taledeck move: needs NEW_SLOT"},
      {"export 1", "needs SLOT (or --position N) and 1 more argument"},
      {"export --position", "option --position needs a value"},
      {"export --position x f", "--position must be a table position from 0 to 65535"},
      {"remove --position 94", "--position must be a table position from 0 to 93"},
      {"remove 65", "SLOT must be a number from 1 to 64"},
      {"convert a b --codec mp3", "--codec must be orla, quarn or brisk, not mp3"},
      {"convert a b --rate 0", "--rate must be a bit rate in kbit/s (1 to 1000)"},
      {"flash create --chip NONE", "--chip must be GD25Q64, GD25Q127C, MX25L6405D or MX25L12845E, not NONE"},
      {"flash create --size 12M", "--size must be 8M or 16M (also 8MiB, 16MiB), not 12M"},
      {"put -j 0 1 a b", "--jobs must be a number of conversions from 1 to 256"},
      {"put --first-free a --title t", "--title takes one file"},
      {"completion zsh", "taledeck completion: SHELL must be bash, not zsh"},
      {"man page", "taledeck man: unexpected argument page"},
      // Before the command: the host's own options.
      {"--bogus list", "taledeck: unknown option --bogus (see 'taledeck --help')"},
      {"--no-wait=1 list", "taledeck: option --no-wait takes no value (see 'taledeck --help')"},
      {"--no-wait --image", "taledeck: option --image needs a value (see 'taledeck --help')"},
  };
  for (const auto& c : cases) {
    const Result r = Taledeck(c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(Count(r.err, "\n"), 1u) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
}

// Every listed command has --help, and the completion script and the
// manual page know each option that its help lists.
TEST_F(Host, EveryCommandHasHelpCompletionAndManual) {
  // Standard output in text mode ends Windows lines in CR LF.
  const auto run = [this](const std::string& args) {
    Result r = Taledeck(args);
    std::erase(r.out, '\r');
    return r;
  };
  const Result top = run("--help");
  ASSERT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("\nGlobal options:\n  --image PATH  flash image of the emulated player (default: $TALEDECK_IMAGE,"),
            std::string::npos)
      << top.out;
  std::vector<std::string> paths;
  const auto commands = top.out.find("Commands:\n");
  ASSERT_NE(commands, std::string::npos) << top.out;
  std::istringstream lines(top.out.substr(commands + 10));
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 2) paths.push_back(line.substr(2, line.find("  ", 2) - 2));
  ASSERT_GT(paths.size(), 20u);
  const Result completion = run("completion bash");
  ASSERT_EQ(completion.status, 0);
  const Result man = run("man");
  ASSERT_EQ(man.status, 0);
  EXPECT_EQ(Count(man.out, "\n.SS \""), paths.size());
  for (const std::string& path : paths) {
    const Result help = run(path + " --help");
    EXPECT_EQ(help.status, 0) << path << ": " << help.err;
    EXPECT_EQ(help.out.rfind("Usage: taledeck " + path, 0), 0u) << help.out;
    EXPECT_EQ(help.err, "") << path;
    const std::string key = "'" + path + "') opts='";
    const auto at = completion.out.find(key);
    ASSERT_NE(at, std::string::npos) << path;
    const std::string opts = completion.out.substr(at + key.size(), completion.out.find('\'', at + key.size()) - at - key.size());
    std::istringstream words(help.out.substr(help.out.find("\nOptions:\n")));
    for (std::string w; words >> w;) {
      if (w.back() == ',') w.pop_back();
      // Option names stand at the start of a row: "  --rate K  ...".
      if (w.rfind("--", 0) != 0 || help.out.find("\n  " + w) == std::string::npos) continue;
      EXPECT_NE((" " + opts + " ").find(" " + w + " "), std::string::npos) << path << ": " << w << " not in " << opts;
    }
  }
#ifndef _WIN32
  if (!plat::testing::HaveProgram("groff")) return;
  const std::string page = (dir_ / "taledeck.1").string();
  std::ofstream(page) << man.out;
  std::string warnings;
  EXPECT_EQ(plat::testing::RunProgram({"groff", "-man", "-Tutf8", "-ww", "-z", page}, &warnings), 0);
  EXPECT_EQ(warnings, "");
#endif
}

// A failed table write that the next open puts right is no failure of the
// story; a failed data write is, and says what the slot holds.
TEST_F(Host, FailedChangesReportWhatThePlayerHolds) {
  WriteFile("a.bin", Pattern(100, 1));
  Seed(Library());
  Result r = Taledeck("replace 1 a.bin", "FWPORT_FAULT=erase:2");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("but the story is on the player"), std::string::npos) << r.err;
  r = Taledeck("export 1 back.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto back = Read("back.bin");
  const auto want = Pattern(100, 1);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), back.begin()));

  WriteFile("b.bin", Pattern(3000, 2));
  r = Taledeck("replace 1 b.bin", "FWPORT_FAULT=write:1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("slot 1 holds \"a\" (1024 bytes)"), std::string::npos) << r.err;
}

// The data of every story that is not an empty entry, by name: what a
// change must never lose.
std::map<std::u16string, std::vector<uint8_t>> Kept(const std::vector<Story>& stories) {
  std::map<std::u16string, std::vector<uint8_t>> kept;
  for (const Story& s : stories)
    if (!s.data.empty()) kept[s.name] = std::vector<uint8_t>(s.data.begin(), s.data.begin() + 1024);
  return kept;
}

// Remove, rename and move keep every other story in its slot and lose no
// data; each says what it changed.
TEST_F(Host, RemoveRenameMoveKeepEverySlot) {
  std::vector<Story> own = Library();
  own.resize(30);
  own.push_back({u"Bear", Pattern(3000, 40)});
  own.push_back({u"Fox", Pattern(1024, 41)});
  own.push_back({u"Owl", Pattern(2048, 42)});
  Seed(own);
  const auto before = Kept(Stories());
  struct Step {
    std::string args;
    int status;
    const char* out;  // a part of the report (or of the error line)
  } steps[] = {
      {"remove 2", 0, "removed \"Fox\" from slot 2"},
      {"remove 2", 1, "no story at slot 2"},
      {"rename 1 Bruin", 0, "renamed \"Bear\" in slot 1 to \"Bruin\""},
      {"rename 3 bruin", 1, "already named \"bruin\""},
      {"rename 3 a/b", 1, "path separator"},
      {"move 3 2", 0, "moved \"Owl\" from slot 3 to slot 2"},
      {"move 1 2", 0, "moved \"Owl\" from slot 2 to slot 1"},
      {"move 2 6", 0, "added 3 empty entries"},
      {"rename --position 4 System", 0, "table position 4 (no slot) to \"System\""},
      {"move 70 1", 2, "SLOT"},
      {"remove --position 94", 2, "--position"},
  };
  for (const Step& st : steps) {
    Result r = Taledeck(st.args);
    EXPECT_EQ(r.status, st.status) << st.args << ": " << r.err;
    EXPECT_NE((r.out + r.err).find(st.out), std::string::npos) << st.args << ": " << r.out << r.err;
  }
  const auto names = Names();
  ASSERT_EQ(names.size(), 36u);
  EXPECT_EQ(names[4], u"System");
  EXPECT_EQ(names[30], u"Owl");
  EXPECT_EQ(names[31], u"empty slot 2");
  EXPECT_EQ(names[35], u"Bruin");
  // Nothing but the removed story is gone.
  auto after = Kept(Stories());
  EXPECT_EQ(after.size(), before.size() - 1);
  EXPECT_EQ(after[u"Bruin"], before.at(u"Bear"));
  EXPECT_EQ(after[u"System"], before.at(u"se"));
  // Removing the last story drops the empty entries before it too.
  Result r = Taledeck("remove 6 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("{\"title\": \"Bruin\", \"new_title\": \"Bruin\", \"from_position\": 35, \"from_slot\": 6, "
                       "\"to_position\": null, \"to_slot\": null, \"empty\": false}"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Names().size(), 31u);
  EXPECT_EQ(Taledeck("flash check").status, 0);
}

// A short table is filled with empty entries up to the slot written, so
// the slot that list shows is the one that was asked for.
TEST_F(Host, ShortTableTakesAStoryInTheSlotAskedFor) {
  Seed({{u"a", Pattern(1024, 1)}, {u"b", Pattern(1024, 2)}});
  const auto data = Pattern(2500, 7);
  WriteFile("tale.bin", data);
  Result r = Taledeck("replace 5 tale.bin --json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"to_position\": 34, \"to_slot\": 5"), std::string::npos) << r.out;
  r = Taledeck("list --json");
  EXPECT_NE(r.out.find("{\"position\": 34, \"slot\": 5, \"title\": \"tale\", \"size\": 3072"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"position\": 1, \"slot\": null, \"title\": \"b\""), std::string::npos) << r.out;
  ASSERT_EQ(Taledeck("export 5 back.bin").status, 0);
  const auto back = Read("back.bin");
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  // An entry below slot 1 is written in place, the others keep theirs.
  WriteFile("sys.bin", Pattern(100, 9));
  r = Taledeck("replace --position 1 sys.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("replaced \"b\" in table position 1 (no slot); 'taledeck undo' brings it back"), std::string::npos) << r.out;
  const auto names = Names();
  ASSERT_EQ(names.size(), 35u);
  EXPECT_EQ(names[1], u"sys");
  EXPECT_EQ(names[34], u"tale");
  EXPECT_EQ(Taledeck("export --position 1 sys.out").status, 0);
  EXPECT_EQ(Read("sys.out").size(), 1024u);
}


// The empty entries that keep a story in slot 5 are no stories: hidden and
// not counted, shown with --all, and not exported.
TEST_F(Host, EmptyEntriesAreHiddenAndNotCounted) {
  WriteFile("tale.bin", Pattern(2500, 7));
  ASSERT_EQ(Taledeck("replace 5 tale.bin").status, 0);
  ASSERT_EQ(Names().size(), 35u);
  struct Case {
    std::string args;
    int status;
    const char* text;     // a part of the output or the error line
    std::size_t entries;  // rows (objects with "empty") in the JSON
  } cases[] = {
      {"status --json", 0, "\"stories\": 1,", 0},
      {"status", 0, "1 story", 0},
      {"list --json", 0, "{\"position\": 34, \"slot\": 5, \"title\": \"tale\"", 1},
      {"list --all --json", 0, "{\"position\": 0, \"slot\": null, \"title\": \"empty pos 0\"", 35},
      {"flash info --json", 0, "{\"position\": 34, \"title\": \"tale\"", 1},
      {"flash info --all --json", 0, "\"title\": \"empty slot 4\", \"size\": 0, \"clusters\": 0, \"empty\": true}", 35},
      {"flash info", 0, "files      1", 0},
      {"backup b.bak --json", 0, "\"stories\": 1,", 0},
      {"export 3 o.bin", 1, "no story at slot 3 (an empty entry)", 0},
      {"export 3 o.bin --wav", 1, "no story at slot 3 (an empty entry)", 0},
  };
  for (const Case& c : cases) {
    const Result r = Taledeck(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << c.args << ": " << r.out << r.err;
    EXPECT_EQ(Count(r.out, "\"empty\": "), c.entries) << c.args << ": " << r.out;
    EXPECT_EQ(Count(r.out, "\"empty\": true"), c.entries ? c.entries - 1 : 0) << c.args;
  }
  EXPECT_FALSE(fs::exists("o.bin"));
}

// Random or zeroed flash is no player with an empty table: every command
// that reads the table names the problem as flash check does. A blank
// image is an empty player.
TEST_F(Host, DamagedImagesAreNamedByEveryReadingCommand) {
  std::vector<uint8_t> random(8u << 20);
  uint32_t x = 12345;
  for (auto& b : random) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const std::vector<uint8_t> zeroed(8u << 20, 0), blank(8u << 20, 0xFF);
  const char* kProblem = "the player's file table is damaged: no file table, and the table region is not blank "
                         "(random or foreign data)";
  const std::vector<std::string> reading = {"status", "status --json", "list", "list --json", "flash info",
                                            "export 1 o.bin", "backup b.bak"};
  for (const std::vector<uint8_t>* image : std::initializer_list<const std::vector<uint8_t>*>{&random, &zeroed}) {
    WriteFile(image_, *image);
    for (const std::string& args : reading) {
      const Result r = Taledeck(args);
      EXPECT_EQ(r.status, 1) << args;
      EXPECT_EQ(r.err.rfind(std::string("taledeck: ") + (args.rfind("backup", 0) == 0 ? "backup: " : "") + kProblem, 0), 0u)
          << args << ": " << r.err;
      EXPECT_EQ(Count(r.err, "\n"), 1u) << args << ": " << r.err;
    }
    EXPECT_NE(Taledeck("status --json").out.find("\"attached\": true, \"chip\": \"GD25Q64 (C84017C8)\", \"table\": \"damaged\""),
              std::string::npos);
    EXPECT_EQ(Taledeck("flash check").status, 1);
    EXPECT_FALSE(fs::exists("b.bak"));
  }
  WriteFile(image_, blank);
  for (const std::string& args : reading) {
    const Result r = Taledeck(args);
    EXPECT_EQ(r.status, args.rfind("export", 0) == 0 ? 1 : 0) << args << ": " << r.err;
  }
  EXPECT_NE(Taledeck("status --json").out.find("\"table\": \"ok\""), std::string::npos);
  EXPECT_NE(Taledeck("list").out.find("(no stories)"), std::string::npos);
}

// The story library stages a copy named after the title in the current
// folder: replace runs it in a work folder of its own, so the user's
// ./bear.mrc stays as it is, and work folders of runs that are gone are
// swept at start.
TEST_F(Host, ReplaceLeavesTheCurrentFolderAloneAndStaleWorkFoldersGo) {
  const fs::path tmp = dir_ / "tmp";
  fs::create_directories(tmp);
  const std::string tmpText = tmp.string();
  // Wine takes the temporary folder from its registry, not from these.
  plat::testing::ScopedEnv tmpdir("TMPDIR", tmpText.c_str()), temp("TEMP", tmpText.c_str()), tmpEnv("TMP", tmpText.c_str());
  const std::string live = "taledeck-put-" + std::to_string(plat::ProcessId()) + "-1";
  // A dead run's folder written to a moment ago is kept too: its owner may
  // be a process the check cannot see.
  const std::vector<std::string> kept = {live, "taledeck-serve-99999999-1", "taledeck-put-x-1",
                                         "taledeck-put-99999997-2"};
  const std::vector<std::string> stale = {"taledeck-put-99999999-1", "taledeck-replace-99999998-7"};
  for (const auto* names : {&kept, &stale})
    for (const std::string& name : *names) {
      fs::create_directories(tmp / name);
      WriteFile((tmp / name / "left.wav").string(), {1, 2, 3});
    }
#if !defined(_WIN32)
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const std::string& name : stale) {
    fs::last_write_time(tmp / name / "left.wav", hourAgo);
    fs::last_write_time(tmp / name, hourAgo);
  }
#endif
  fs::create_directories("other");
  WriteFile("other/bear.orla", Pattern(3000, 5));
  WriteFile("bear.mrc", {'m', 'i', 'n', 'e'});
  const auto before = std::distance(fs::directory_iterator("."), fs::directory_iterator());
  const Result r = Taledeck("replace 12 other/bear.orla");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read("bear.mrc"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), before);
  EXPECT_EQ(Names().at(41), u"bear");
#if !defined(_WIN32)
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(tmp / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(tmp / name / "left.wav")) << name;
  // Nothing of the run itself is left in the temporary folder.
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(tmp), fs::directory_iterator())), kept.size());
#endif
}

// Errors a person can act on: the user's own path and the system's reason,
// before anything is changed.
TEST_F(Host, ErrorsNameThePathAndTheReason) {
  Seed(Library());
  WriteFile("a.bin", Pattern(100, 1));
  WriteFile("empty.bin", {});
  fs::create_directories("folder.bin");
  WriteFile("small.img", std::vector<uint8_t>(1000000, 0xFF));
  WriteFile("ro.img", Read(image_));
  fs::permissions("ro.img", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const auto names = Names();
  ExpectErrors({
      {"replace 1 missing.bin", "", "", 1, "cannot read missing.bin: "},
      {"replace 1 empty.bin", "", "", 1, "empty.bin is empty"},
      {"replace 1 folder.bin", "", "", 1, "folder.bin is a folder, not a file"},
      {"export 1 nowhere/o.bin", "", "", 1, "cannot write nowhere/o.bin: "},
      {"replace 1 a.bin", "", "ro.img", 1, "the image ro.img is read-only; nothing was changed"},
      {"remove 1", "", "ro.img", 1, "the image ro.img is read-only; nothing was changed"},
      {"flash defrag", "", "ro.img", 1, "the image ro.img is read-only; nothing was changed"},
      {"list", "", "ro.img", 0, ""},
      {"list", "", "small.img", 1,
       "the image small.img is 1000000 bytes; a player image is 8 MiB (8388608) or 16 MiB (16777216) bytes"},
      {"replace 1 a.bin", "", "small.img", 1, "the image small.img is 1000000 bytes"},
      {"status", "", "missing.img", 1, "no player attached: there is no flash image at missing.img"},
      {"remove 1", "TALEDECK_STATE_DIR=a.bin/state", "", 1, "cannot create the state folder "},
  });
  EXPECT_EQ(Names(), names);
  EXPECT_EQ(Read("ro.img"), Read(image_));
#if !defined(_WIN32)
  {
    // No home folder to keep the state in.
    plat::testing::ScopedEnv noState("TALEDECK_STATE_DIR", nullptr), noXdg("XDG_STATE_HOME", nullptr),
        noHome("HOME", nullptr);
    const Result r = Taledeck("remove 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("there is no state folder: no home folder is known ($HOME unset)"), std::string::npos) << r.err;
  }
  const Result r = Taledeck("remove 1", "TALEDECK_STATE_DIR=a.bin/state");
  EXPECT_NE(r.err.find("cannot create the state folder " + (dir_ / "a.bin/state").string() + ": Not a directory"),
            std::string::npos)
      << r.err;
#endif
  EXPECT_EQ(Names(), names);
}

}  // namespace
