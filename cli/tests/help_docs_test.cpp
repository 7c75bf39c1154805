/*
 * Checks the texts generated from command declarations: the bash completion script, the man page
 * and the folding of help text. The first two are built from one small command table, searched for
 * exact fragments and then handed to bash or groff where those are installed. The expected strings
 * repeat the table's names, options and help, so a change to the table must be carried into the
 * tests.
 */
#include "cli/help_docs.h"

#include <gtest/gtest.h>

#include "cli/args.h"

#include <cstdlib>
#include <fstream>

#include "testkit/test_audio.h"

namespace {

// Two commands share the word "flash", which makes it a group, and one stands alone. The longer
// text of "flash create" has a leading dot and a backslash, both of which roff would interpret if
// left unescaped.
const std::vector<cli::Command> kTable = {
    {"list", "List the stories", "", [](CLI::App& app) { cli::JsonFlag(app); }, nullptr},
    {"flash create", "Make a blank image", ".starts with a dot\nback\\slash",
     [](CLI::App& app) {
       cli::Valued(app, "--chip", "NAME", "the chip");
       cli::Flag(app, "--force", "replace an image");
     },
     nullptr},
    {"flash info", "Show the table", "", [](CLI::App& app) { cli::JsonFlag(app); }, nullptr},
};

TEST(HelpDocs, CompletionKnowsCommandsGroupsAndOptions) {
  const std::string script = cli::BashCompletion(kTable);
  // "flash" is offered once although two commands begin with it.
  EXPECT_NE(script.find("'--image --no-wait --version --help list flash'"), std::string::npos) << script;
  EXPECT_NE(script.find("'create info'"), std::string::npos);
  // --help is expected too, though the command declares only --chip and --force.
  EXPECT_NE(script.find("'flash create') opts='--chip --force --help'"), std::string::npos);
  // The string checks above have run by now; only the run in a real shell is skipped.
  if (!testkit::HaveProgram("bash")) GTEST_SKIP() << "no bash";
  testkit::TempDir dir;
  const std::string file = dir.File("c.bash");
  // COMP_WORDS and COMP_CWORD are set by hand as bash sets them on Tab, with the index counting
  // from 0 at "taledeck". In the last call index 4 is the second "li", which must complete to
  // "list"; the first is the value of --image and must not be taken for a command.
  std::ofstream(file) << script
                      << "COMP_WORDS=(taledeck flash c); COMP_CWORD=2; _taledeck; echo \"${COMPREPLY[*]}\"\n"
                         "COMP_WORDS=(taledeck --image x flash create --f); COMP_CWORD=5; _taledeck; "
                         "echo \"${COMPREPLY[*]}\"\n"
                         // Global options before the command, and the value after --image.
                         "COMP_WORDS=(taledeck --no-wait --im); COMP_CWORD=2; _taledeck; echo \"${COMPREPLY[*]}\"\n"
                         "COMP_WORDS=(taledeck --image li --no-wait li); COMP_CWORD=4; _taledeck; "
                         "echo \"${COMPREPLY[*]}\"\n";
  std::string out;
  ASSERT_EQ(testkit::Run({"bash", file}, &out), 0) << out;
  // One line per call, in the order of the calls above.
  EXPECT_EQ(out, "create\n--force\n--image\nlist\n");
}

TEST(HelpDocs, ManPageEscapesRoff) {
  const std::string page = cli::ManPage(kTable, "1.2");
  EXPECT_NE(page.find(".TH TALEDECK 1"), std::string::npos);
  EXPECT_NE(page.find(".SS \"flash create [\\-\\-chip NAME] [\\-\\-force]\""), std::string::npos) << page;
  // The \& is a zero-width character that keeps the dot from starting a roff request, and \e
  // prints a backslash, so "back\slash" becomes "back\eslash".
  EXPECT_NE(page.find("\\&.starts with a dot\nback\\eslash"), std::string::npos);
  // The options with their help, from the declaration.
  EXPECT_NE(page.find(".TP\n\\fB\\-\\-chip\\fR \\fINAME\\fR\nthe chip\n"), std::string::npos) << page;
  // The global options come from their own declaration, before the commands.
  const auto global = page.find(".SH GLOBAL OPTIONS\n"), commands = page.find(".SH COMMANDS\n");
  // A missing global heading gives npos, the largest value, so the test stops here before substr
  // could throw on it.
  ASSERT_LT(global, commands);
  const std::string options = page.substr(global, commands - global);
  for (const char* o : {"\\fB\\-\\-image\\fR \\fIPATH\\fR\n", "\\fB\\-\\-no\\-wait\\fR\n", "\\fB\\-\\-version\\fR\n",
                        "\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"})
    EXPECT_NE(options.find(std::string(".TP\n") + o), std::string::npos) << o << "\n" << options;
  EXPECT_NE(options.find("else a per\\-user data file"), std::string::npos) << options;
  // A plain return, so without groff the test passes on the string checks alone.
  if (!testkit::HaveProgram("groff")) return;
  testkit::TempDir dir;
  std::ofstream(dir.File("t.1")) << page;
  std::string out;
  // -z drops the formatted page and -ww turns on every warning, so a well-formed page leaves
  // nothing in the output.
  EXPECT_EQ(testkit::Run({"groff", "-man", "-Tutf8", "-ww", "-z", dir.File("t.1")}, &out), 0);
  EXPECT_EQ(out, "");
}

// One folding rule for every help text: paragraphs joined and wrapped,
// list items under their own indent.
TEST(HelpDocs, WrapFoldsParagraphsAndListItems) {
  // In the item case " item one is" is exactly 12 columns and still fits, while "long" moves to a
  // line indented by three. Two blank lines shrink to one, which gets no indent; a word wider than
  // the limit stays whole; and empty text still gives one line holding the indent.
  struct Case {
    const char* text;
    std::size_t width, indent;
    const char* folded;
  } cases[] = {
      {"one two\nthree four five", 12, 0, "one two\nthree four\nfive\n"},
      {"a b\n\n\nc", 80, 2, "  a b\n\n  c\n"},
      {"intro\n item one is long\n item two", 12, 0, "intro\n item one is\n   long\n item two\n"},
      {" item\nafter the list", 80, 0, " item\nafter the list\n"},
      {"averyveryverylongword x", 8, 0, "averyveryverylongword\nx\n"},
      {"", 80, 4, "    \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::Wrap(c.text, c.width, c.indent), c.folded) << c.text;
}

}  // namespace
