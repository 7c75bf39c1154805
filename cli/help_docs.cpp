/*
 * Turns the command table into a bash completion script and a manual page, both built in memory
 * and returned as text. BashCompletion sorts the commands into first words, second words for each
 * group and options for each full path, then writes these lists into the case branches of one
 * shell function. ManPage puts the same paths and usage lines, with the summaries and help,
 * between fixed roff sections.
 */
#include "cli/help_docs.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace cli {

namespace {

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Words that roff would read as requests or escapes.
std::string Roff(const std::string& text) {
  // The guard \& prints nothing but keeps a leading . or ' from starting a request; \e prints a
  // backslash. So --json becomes \-\-json.
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    // A help text may have many lines, and each new line needs the guard again.
    lineStart = c == '\n';
  }
  return out;
}

// A bash word list: single-quoted, so nothing in it is expanded.
std::string Words(const std::vector<std::string>& words) {
  // Words must hold no single quote, which would end the quoting. An empty list gives '', which
  // the shell reads as an empty value.
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return "'" + out + "'";
}

}  // namespace

std::vector<std::string> OptionsOf(const std::string& usage) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = usage.find("--", at)) != std::string::npos) {
    std::size_t end = at + 2;
    while (end < usage.size() && (std::isalnum(static_cast<unsigned char>(usage[end])) || usage[end] == '-')) ++end;
    std::string word = usage.substr(at, end - at);
    // A bare -- is only two characters long and is dropped. The usage [--json] [--slot N] --json
    // gives --json and --slot.
    if (word.size() > 2 && !Contains(out, word)) out.push_back(word);
    at = end;
  }
  return out;
}

std::string BashCompletion(const std::vector<Command>& commands) {
  std::vector<std::string> top;
  std::map<std::string, std::vector<std::string>> sub;      // group -> second words
  std::map<std::string, std::vector<std::string>> options;  // full path -> options
  for (const auto& c : commands) {
    // For a path such as 'story add' the group is 'story' and the second word 'add'. Without a
    // space, substr takes the whole path.
    const auto space = c.path.find(' ');
    const std::string first = c.path.substr(0, space);
    if (!Contains(top, first)) top.push_back(first);
    if (space != std::string::npos) sub[first].push_back(c.path.substr(space + 1));
    auto opts = OptionsOf(c.usage);
    // Added here because main answers --help for each command, whether or not its usage line names
    // it.
    opts.push_back("--help");
    options[c.path] = opts;
  }
  std::vector<std::string> first{"--image", "--help", "--version"};
  first.insert(first.end(), top.begin(), top.end());
  std::ostringstream s;
  // The script first moves i past the global options to the command word. --image moves it twice
  // because its value is a word of its own: in 'taledeck --image x story' i ends at 3. The later
  // branches rely on that index.
  s << "# bash completion for taledeck; made by 'taledeck completion bash'\n"
       "_taledeck() {\n"
       "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
       "  local i=1 words=()\n"
       "  # Global options stand before the command.\n"
       "  while [[ $i -lt $COMP_CWORD && ${COMP_WORDS[i]} == --* ]]; do\n"
       "    [[ ${COMP_WORDS[i]} == --image ]] && i=$((i+1))\n"
       "    i=$((i+1))\n"
       "  done\n"
       "  if [[ $prev == --image ]]; then COMPREPLY=($(compgen -f -- \"$cur\")); return; fi\n"
       "  if [[ $i -eq $COMP_CWORD ]]; then\n"
       "    COMPREPLY=($(compgen -W "
    << Words(first) << " -- \"$cur\"))\n"
       "    return\n"
       "  fi\n"
       "  local cmd=${COMP_WORDS[i]}\n"
       "  case $cmd in\n";
  // Past the second word, cmd grows to 'group word', the same key that the options branch below
  // looks up.
  for (const auto& [group, words] : sub) {
    s << "    " << group << ")\n"
      << "      if [[ $((i+1)) -eq $COMP_CWORD ]]; then COMPREPLY=($(compgen -W " << Words(words)
      << " -- \"$cur\")); return; fi\n"
      << "      cmd=\"$cmd ${COMP_WORDS[i+1]}\" ;;\n";
  }
  s << "  esac\n"
       "  local opts=''\n"
       "  case $cmd in\n";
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
    << ".SH GLOBAL OPTIONS\n.TP\n\\fB\\-\\-image\\fR \\fIPATH\\fR\nflash image of the emulated player "
       "(default: $TALEDECK_IMAGE, else a per-user data file)\n"
    << ".TP\n\\fB\\-\\-help\\fR\nthe command list\n.TP\n\\fB\\-\\-version\\fR\nthe host's version\n"
    << ".SH COMMANDS\n";
  for (const auto& c : commands) {
    s << ".SS \"" << Roff(c.path) << (c.usage.empty() ? "" : " ") << Roff(c.usage) << "\"\n"
      << Roff(c.summary) << ".\n";
    // Without .nf roff would run the lines of the help text together; .fi turns filling on again.
    if (!c.help.empty()) s << ".PP\n.nf\n" << Roff(c.help) << "\n.fi\n";
  }
  s << ".SH ENVIRONMENT\n.TP\n.B TALEDECK_IMAGE\nthe default flash image\n"
    << ".TP\n.B FWPORT_LOG\na file that gets one line per call of the emulated player\n";
  return s.str();
}

}  // namespace cli
