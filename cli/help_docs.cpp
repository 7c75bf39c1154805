/*
 * Turns the command declarations into two texts, a bash completion script and a roff manual page.
 * Both build each command's parser through MakeApp and read the options off it. The completion
 * side gathers words in ordered maps and pastes them as quoted lists into a fixed shell function.
 * The manual side passes help text through the roff helpers before writing it. No state is kept
 * between calls.
 */
#include "cli/help_docs.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "cli/args.h"

namespace cli {

namespace {

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Words that roff would read as requests or escapes.
std::string Roff(const std::string& text) {
  std::string out;
  // A dot or apostrophe opens a request only at the start of a line, so the zero-width \& goes in
  // there and nowhere else: ".5 s" becomes "\&.5 s", while "0.5" stays as it is. The start of the
  // text counts as a line start too.
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    lineStart = c == '\n';
  }
  return out;
}

// Help paragraphs for roff to fill: blank lines part paragraphs, a line
// that starts with a space (a list's item) starts a new line.
std::string RoffParagraphs(const std::string& text) {
  std::istringstream lines(text);
  std::string line, out;
  while (std::getline(lines, line)) {
    // An empty line, or one of spaces alone, gives npos and becomes .PP. Otherwise start is the
    // indent: "  a  first" has start 2, so it gets .br and loses its indent, which roff would
    // otherwise act on.
    const auto start = line.find_first_not_of(' ');
    if (start == std::string::npos)
      out += ".PP\n";
    else
      out += (start > 0 ? ".br\n" : "") + Roff(line.substr(start)) + "\n";
  }
  return out;
}

// "\fB--rate\fR \fIK\fR" for an option list.
std::string RoffOption(const CLI::Option& o) {
  std::string names;
  // The comma depends on whether names is still empty, across both loops: a short and a long name
  // give "-r, --rate", a long one alone has no comma before it.
  for (const auto& s : o.get_snames()) names += (names.empty() ? "\\fB\\-" : ", \\fB\\-") + Roff(s) + "\\fR";
  for (const auto& l : o.get_lnames()) names += (names.empty() ? "\\fB\\-\\-" : ", \\fB\\-\\-") + Roff(l) + "\\fR";
  // A positional has no dashes, so its text replaces whatever was gathered above; its own name
  // serves when no option text is set.
  if (o.get_positional()) names = "\\fI" + Roff(o.get_option_text().empty() ? o.get_name() : o.get_option_text()) + "\\fR";
  else if (!o.get_option_text().empty()) names += " \\fI" + Roff(o.get_option_text()) + "\\fR";
  return names;
}

// ".TP" items of the options that have help; a command's help flag is
// left out, each command has one.
void OptionList(std::ostream& s, const CLI::App& app, bool withHelp = false) {
  // The list of long names must be exactly "help"; an option with a second long name would be
  // listed among the others.
  const auto isHelp = [](const CLI::Option* o) { return o->get_lnames() == std::vector<std::string>{"help"}; };
  // An option without a description is left out of the page altogether.
  const auto item = [&s](const CLI::Option* o) {
    if (!o->get_description().empty()) s << ".TP\n" << RoffOption(*o) << "\n" << RoffParagraphs(o->get_description());
  };
  for (const CLI::Option* o : app.get_options())
    if (!isHelp(o)) item(o);
  if (withHelp)
    for (const CLI::Option* o : app.get_options())
      if (isHelp(o)) item(o);
}

// A bash word list: single-quoted, so nothing in it is expanded.
std::string Words(const std::vector<std::string>& words) {
  std::string out;
  // compgen -W splits the list at the spaces again. A single quote inside a word would end the
  // quoting early, so words must not hold one.
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return "'" + out + "'";
}

}  // namespace

std::string BashCompletion(const std::vector<Command>& commands) {
  std::vector<std::string> top;
  std::map<std::string, std::vector<std::string>> sub;      // group -> second words
  std::map<std::string, std::vector<std::string>> options;  // full path -> options
  for (const auto& c : commands) {
    // For a one-word path space is npos, and substr(0, npos) takes the whole path. "orla info"
    // gives the group "orla" and the second word "info".
    const auto space = c.path.find(' ');
    const std::string first = c.path.substr(0, space);
    if (!Contains(top, first)) top.push_back(first);
    if (space != std::string::npos) sub[first].push_back(c.path.substr(space + 1));
    options[c.path] = LongOptions(*MakeApp(c));
  }
  const auto global = MakeGlobalApp("");
  std::vector<std::string> first = LongOptions(*global);
  first.insert(first.end(), top.begin(), top.end());
  // The global options that take a value: the word after one is a file.
  std::string valued;
  // A maximum of zero marks a plain flag. The names are joined into a shell case pattern with "|"
  // between them; at least one option must take a value, since bash rejects an empty pattern.
  for (const CLI::Option* o : global->get_options())
    if (o->get_expected_max() > 0)
      for (const auto& l : o->get_lnames()) valued += (valued.empty() ? "--" : "|--") + l;
  // For "taledeck --image a.img put" i goes from 1 to 2 for the value and to 3 after it, where it
  // stops on the command. If i has reached the cursor by then, the command itself is being typed.
  std::ostringstream s;
  s << "# bash completion for taledeck; made by 'taledeck completion bash'\n"
       "_taledeck() {\n"
       "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
       "  local i=1 words=()\n"
       "  # Global options stand before the command.\n"
       "  while [[ $i -lt $COMP_CWORD && ${COMP_WORDS[i]} == --* ]]; do\n"
       "    case ${COMP_WORDS[i]} in "
    << valued << ") i=$((i+1)) ;; esac\n"
       "    i=$((i+1))\n"
       "  done\n"
       "  case $prev in "
    << valued << ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;; esac\n"
       "  if [[ $i -eq $COMP_CWORD ]]; then\n"
       "    COMPREPLY=($(compgen -W "
    << Words(first) << " -- \"$cur\"))\n"
       "    return\n"
       "  fi\n"
       "  local cmd=${COMP_WORDS[i]}\n"
       "  case $cmd in\n";
  // The second word is joined to cmd so that it matches the full paths in the options table
  // further down.
  for (const auto& [group, words] : sub) {
    s << "    " << group << ")\n"
      << "      if [[ $((i+1)) -eq $COMP_CWORD ]]; then COMPREPLY=($(compgen -W " << Words(words)
      << " -- \"$cur\")); return; fi\n"
      << "      cmd=\"$cmd ${COMP_WORDS[i+1]}\" ;;\n";
  }
  s << "  esac\n"
       "  local opts=''\n"
       "  case $cmd in\n";
  // The paths are quoted because the space in a two-word path would break an unquoted case
  // pattern.
  for (const auto& [path, opts] : options) s << "    '" << path << "') opts=" << Words(opts) << " ;;\n";
  s << "  esac\n"
       "  if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\")); else COMPREPLY=($(compgen -f -- "
       "\"$cur\")); fi\n"
       "}\n"
       "complete -o filenames -F _taledeck taledeck\n";
  return s.str();
}

std::string ManPage(const std::vector<Command>& commands, const std::string& version) {
  std::ostringstream s;
  s << ".TH TALEDECK 1 \"\" \"taledeck " << version << "\" \"User Commands\"\n"
    << ".SH NAME\ntaledeck \\- manage the stories on the player and prepare audio for it\n"
    << ".SH SYNOPSIS\n.B taledeck\n[\\fB\\-\\-image\\fR \\fIPATH\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR...]\n"
    << ".br\n.B taledeck\n\\fICOMMAND\\fR \\fB\\-\\-help\\fR\n"
    << ".SH DESCRIPTION\nOutput is readable text; commands that scripts read take \\fB\\-\\-json\\fR. "
       "The exit status is 0 only on success; errors are one line on standard error.\n"
    << ".SH GLOBAL OPTIONS\n";
  OptionList(s, *MakeGlobalApp("a per-user data file"), true);
  s << ".SH COMMANDS\n";
  for (const auto& c : commands) {
    const auto app = MakeApp(c);
    const std::string usage = UsageLine(*app);
    // The summary gets its full stop here, so commands declare it without one.
    s << ".SS \"" << Roff(c.path) << (usage.empty() ? "" : " ") << Roff(usage) << "\"\n" << Roff(c.summary) << ".\n";
    if (!c.help.empty()) s << ".PP\n" << RoffParagraphs(c.help);
    OptionList(s, *app);
  }
  s << ".SH ENVIRONMENT\n.TP\n.B TALEDECK_IMAGE\nthe default flash image\n"
    << ".TP\n.B FWPORT_LOG\na file that gets one line per call of the emulated player\n";
  return s.str();
}

}  // namespace cli
