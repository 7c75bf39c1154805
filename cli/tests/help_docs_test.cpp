/*
 * Checks the completion script and the manual page built from one small command table. Each text
 * is searched for expected pieces first and then, where bash or groff is installed, given to the
 * real program.
 */
#include "cli/help_docs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "testkit/test_audio.h"

namespace {

const std::vector<cli::Command> kTable = {
    {"list", "[--json]", "List the stories", "", nullptr},
    {"flash create", "[--chip NAME] [--force]", "Make a blank image", ".starts with a dot\nback\\slash", nullptr},
    {"flash info", "[--json]", "Show the table", "", nullptr},
};

TEST(HelpDocs, CompletionKnowsCommandsGroupsAndOptions) {
  // --codec appears twice in the synopsis but is expected once, and the positional words are left
  // out.
  EXPECT_EQ(cli::OptionsOf("SLOT FILE [--codec orla|quarn] [--rate N] [--codec x]"),
            (std::vector<std::string>{"--codec", "--rate"}));
  const std::string script = cli::BashCompletion(kTable);
  EXPECT_NE(script.find("'--image --help --version list flash'"), std::string::npos) << script;
  EXPECT_NE(script.find("'create info'"), std::string::npos);
  EXPECT_NE(script.find("'flash create') opts='--chip --force --help'"), std::string::npos);
  // GTEST_SKIP leaves the test here, so the text checks have to come before it.
  if (!testkit::HaveProgram("bash")) GTEST_SKIP() << "no bash";
  testkit::TempDir dir;
  const std::string file = dir.File("c.bash");
  // COMP_CWORD is the index of the word being completed. In the second call that is 5, "--f", so
  // the script must step over "--image x" to find the command.
  std::ofstream(file) << script
                      << "COMP_WORDS=(taledeck flash c); COMP_CWORD=2; _taledeck; echo \"${COMPREPLY[*]}\"\n"
                         "COMP_WORDS=(taledeck --image x flash create --f); COMP_CWORD=5; _taledeck; "
                         "echo \"${COMPREPLY[*]}\"\n";
  std::string out;
  ASSERT_EQ(testkit::Run({"bash", file}, &out), 0) << out;
  EXPECT_EQ(out, "create\n--force\n");
}

TEST(HelpDocs, ManPageEscapesRoff) {
  const std::string page = cli::ManPage(kTable, "1.2");
  EXPECT_NE(page.find(".TH TALEDECK 1"), std::string::npos);
  EXPECT_NE(page.find(".SS \"flash create [\\-\\-chip NAME] [\\-\\-force]\""), std::string::npos) << page;
  // roff takes a leading dot for a request; \& in front prevents that, and \e prints a backslash.
  EXPECT_NE(page.find("\\&.starts with a dot\nback\\eslash"), std::string::npos);
  if (!testkit::HaveProgram("groff")) return;
  testkit::TempDir dir;
  std::ofstream(dir.File("t.1")) << page;
  std::string out;
  // -z suppresses the formatted page and -ww turns on all warnings.
  EXPECT_EQ(testkit::Run({"groff", "-man", "-Tutf8", "-ww", "-z", dir.File("t.1")}, &out), 0);
  EXPECT_EQ(out, "");
}

}  // namespace
