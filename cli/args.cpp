/*
 * Turns declarations on a CLI::App into parsing, checks, usage errors and help text. A run takes
 * two passes: ParseGlobalArgs reads the options before the command and leaves the other words in
 * `rest`, then ParseArgs builds the command's own App and fills an Args from it. Both go through
 * Parse, which turns CLI11's exceptions into an exit status; an empty optional means that the run
 * goes on. Commands sit in one table filled by RegisterCommand, so the command list and
 * CommandTakes see only what was registered before they are called. The usage line and the option
 * rows share their helpers across both formatters.
 */
#include "cli/args.h"

#include <algorithm>
#include <sstream>

#include "cli/util.h"

namespace cli {

namespace {

// Wrap counts its indent inside this width: beside a 28-column name list the help text has 52
// columns.
constexpr std::size_t kWidth = 80;
// The widest option column; longer names put their text on the next line.
constexpr std::size_t kMaxColumn = 28;

// Goes by the long name, so the short one may change freely. The usage line, the option lists and
// Args each treat the help flag apart from the others.
bool IsHelp(const CLI::Option* o) {
  const auto& names = o->get_lnames();
  return std::find(names.begin(), names.end(), "help") != names.end();
}

// CLI11 keeps names without their dashes, so "-j,--jobs" is stored under "jobs". The short name is
// the key only where there is no long one. Callers of Args must ask by this same key.
std::string KeyOf(const CLI::Option* o) {
  if (!o->get_lnames().empty()) return o->get_lnames().front();
  if (!o->get_snames().empty()) return o->get_snames().front();
  return o->get_name();
}

// "-j, --jobs N" for help, "-j N" or "--rate K" for the usage line.
std::string HelpNames(const CLI::Option* o) {
  std::string out;
  // The test on `out` carries over into the second loop: after "-j" the long name is added as ",
  // --jobs", while an option without a short name starts at "--rate".
  for (const auto& s : o->get_snames()) out += (out.empty() ? "-" : ", -") + s;
  for (const auto& l : o->get_lnames()) out += (out.empty() ? "--" : ", --") + l;
  if (!o->get_option_text().empty()) out += " " + o->get_option_text();
  return out;
}

std::string UsageOf(const CLI::Option* o) {
  if (o->get_positional()) {
    // A text of its own is shown as it is: "SLOT FILE", where --position
    // may stand for SLOT.
    if (!o->get_option_text().empty()) return o->get_option_text();
    std::string text = o->get_name();
    if (o->get_items_expected_max() > 1) text += "...";
    return o->get_required() || o->get_items_expected_min() > 0 ? text : "[" + text + "]";
  }
  // The short name wins in the usage line. The long one is tried first only so that front() is not
  // called on an empty list of short names.
  std::string name = o->get_lnames().empty() ? "-" + o->get_snames().front() : "--" + o->get_lnames().front();
  if (!o->get_snames().empty()) name = "-" + o->get_snames().front();
  if (!o->get_option_text().empty()) name += " " + o->get_option_text();
  return o->get_required() ? name : "[" + name + "]";
}

// The positionals, then the options, each as the usage line shows it.
std::vector<std::string> UsageWords(const CLI::App& app) {
  std::vector<std::string> out;
  for (const CLI::Option* o : app.get_options())
    if (o->get_positional()) out.push_back(UsageOf(o));
  // The help flag is left out here; OptionRows lists it.
  for (const CLI::Option* o : app.get_options())
    if (!o->get_positional() && !IsHelp(o)) out.push_back(UsageOf(o));
  return out;
}

// The rows of an option list: names, then the help text beside them.
std::string Rows(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::size_t column = 0;
  // Four more than the names: two spaces before them and at least two after. "-j, --jobs N" has 12
  // characters and asks for column 16; names of up to 24 characters fit under the cap of 28.
  for (const auto& [names, help] : rows) column = std::max(column, names.size() + 4);
  column = std::min(column, kMaxColumn);
  std::string out;
  for (const auto& [names, help] : rows) {
    std::string left = "  " + names;
    std::string text = Wrap(help, kWidth, column);
    if (left.size() + 2 > column) {
      out += left + "\n" + text;
    } else {
      // Wrap has put `column` spaces before the first line, and the names overwrite the start of
      // them. The test above leaves two spaces or more between names and text.
      text.replace(0, left.size(), left);
      out += text;
    }
  }
  return out;
}

// "Usage: taledeck WORDS...", wrapped under the first word after `name`.
std::string UsageText(const std::string& name, const std::vector<std::string>& words) {
  // `out` grows over several rows while `line` mirrors only the last one, for measuring. With the
  // name "put" the head has 19 characters and later rows start at column 20.
  std::string out = "Usage: taledeck" + (name.empty() ? "" : " " + name), line = out;
  const std::size_t hang = std::min(line.size() + 1, kMaxColumn);
  for (const auto& word : words) {
    // The second test keeps a long first word beside a short name: `line` is then still one
    // shorter than `hang`, and a break would leave the head alone on its row.
    if (line.size() + 1 + word.size() > kWidth && line.size() > hang) {
      out += "\n" + std::string(hang, ' ') + word;
      line = std::string(hang, ' ') + word;
    } else {
      out += " " + word;
      line += " " + word;
    }
  }
  return out + "\n";
}

// The option rows of `app`, the help flag last.
std::vector<std::pair<std::string, std::string>> OptionRows(const CLI::App& app) {
  std::vector<std::pair<std::string, std::string>> options;
  // MakeApp sets the help flag before the command declares its options, so a single pass would
  // list it first.
  for (const CLI::Option* o : app.get_options())
    if (!o->get_positional() && !IsHelp(o)) options.emplace_back(HelpNames(o), o->get_description());
  for (const CLI::Option* o : app.get_options())
    if (IsHelp(o)) options.emplace_back(HelpNames(o), o->get_description());
  return options;
}

// Lays out one command's help. The name and mode that CLI11 passes are ignored: the App's own name
// is the command's path, and its footer holds the longer help text, printed here before the lists
// and not at the end.
class HelpFormatter : public CLI::FormatterBase {
 public:
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::string out = UsageText(app->get_name(), UsageWords(*app));
    out += "\n" + Wrap(app->get_description(), kWidth);
    if (!app->get_footer().empty()) out += "\n" + Wrap(app->get_footer(), kWidth);
    std::vector<std::pair<std::string, std::string>> positionals;
    // A positional without a description still shows in the usage line but gets no row; with no
    // rows the heading is left out too.
    for (const CLI::Option* o : app->get_options())
      if (o->get_positional() && !o->get_description().empty())
        positionals.emplace_back(o->get_option_text().empty() ? o->get_name() : o->get_option_text(),
                                 o->get_description());
    if (!positionals.empty()) out += "\nArguments:\n" + Rows(positionals);
    out += "\nOptions:\n" + Rows(OptionRows(*app));
    return out;
  }
};

// "  path  summary" lines of a command list.
std::string CommandRows(const std::vector<std::pair<std::string, std::string>>& commands) {
  std::string out;
  for (const auto& [path, summary] : commands) {
    std::string row = "  " + path;
    // Paths of up to 18 characters line up. The maximum keeps resize from cutting a longer path,
    // which pushes its summary to the right instead.
    row.resize(std::max<std::size_t>(row.size(), 20), ' ');
    out += row + " " + summary + "\n";
  }
  return out;
}

// `taledeck --help`: the options before the command, then the commands.
class GlobalHelpFormatter : public CLI::FormatterBase {
 public:
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::vector<std::string> words = UsageWords(*app);
    // The global App declares options only, so the words for the command are added by hand.
    words.insert(words.end(), {"COMMAND", "[ARGS...]"});
    std::string out = UsageText("", words);
    out += "\n" + Wrap(app->get_description(), kWidth);
    out += "\nGlobal options:\n" + Rows(OptionRows(*app));
    if (!app->get_footer().empty()) out += "\n" + Wrap(app->get_footer(), kWidth);
    out += "\nCommands:\n";
    std::vector<std::pair<std::string, std::string>> commands;
    // A hidden command is missing from this list only; it stays in the table and CommandTakes
    // still finds it.
    for (const auto& c : Commands())
      if (!c.hidden) commands.emplace_back(c.path, c.summary);
    return out + CommandRows(commands);
  }
};

// Whole decimal numbers only: "16k", "" and "0x10" are not.
std::optional<long long> WholeNumber(const std::string& text) {
  // ParseInt sees only text made of signs and digits, so "1.5" and " 5" stop here. The order of
  // the signs is not looked at: "1-2" is left for ParseInt to judge.
  if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos) return std::nullopt;
  return ParseInt(text);
}

// CLI11's messages in the host's words; one line, no program name.
std::string Describe(const CLI::ParseError& e, const CLI::App& app) {
  const std::string what = e.what();
  const auto colon = what.find(": ");
  // An unknown option is named first, whatever else is wrong.
  const std::vector<std::string> extra = app.remaining();
  // A lone "-" is taken as an argument, not an option. The value is cut off, so "--foo=3" is
  // reported as "--foo".
  for (const auto& word : extra)
    if (word.size() > 1 && word[0] == '-') return "unknown option " + word.substr(0, word.find('='));
  if (dynamic_cast<const CLI::ExtrasError*>(&e) && !extra.empty()) return "unexpected argument " + extra.front();
  // CLI11 joins name and message as "--rate: must be ..."; dropping the colon makes one sentence
  // of them. This is why the messages of the checks start with "must be".
  if (dynamic_cast<const CLI::ValidationError*>(&e) && colon != std::string::npos)
    return what.substr(0, colon) + " " + what.substr(colon + 2);
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && colon != std::string::npos &&
      what.find(" missing", colon) != std::string::npos)
    return "option " + what.substr(0, colon) + " needs a value";
  // Flags declared with Flag end up here for "--json=no". The dashes are added only where CLI11's
  // text names the flag without them.
  if (const auto override = what.find(" was given a disallowed flag override"); override != std::string::npos)
  {
    const std::string name = what.substr(0, override);
    return "option " + (name.rfind('-', 0) == 0 ? name : "--" + name) + " takes no value";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e)) {
    const auto is = what.find(" is required");
    if (is != std::string::npos) return "needs " + what.substr(0, is);
  }
  return what;
}

}  // namespace

namespace {
// Built on first use, so a command can be registered from the initialiser of a static object in
// whatever order these run.
std::vector<Command>& CommandTable() {
  static std::vector<Command> table;
  return table;
}
}  // namespace

// Adding may move the table's entries, so a reference into Commands() must not be kept across a
// registration. Paths are not compared: of two equal ones CommandTakes answers from the first.
void RegisterCommand(Command command) { CommandTable().push_back(std::move(command)); }
const std::vector<Command>& Commands() { return CommandTable(); }

Args::Args(const CLI::App& app) {
  for (const CLI::Option* o : app.get_options()) {
    // Options that were not given leave no entry, which is how Has tells them apart.
    if (o->count() == 0 || IsHelp(o)) continue;
    if (o->get_positional()) {
      positional_.insert(positional_.end(), o->results().begin(), o->results().end());
      continue;
    }
    // A flag expects no value and is stored with an empty string, so ask for it with Has. For
    // "--rate 16 --rate 24" the last result, "24", is kept, in line with the policy set in NewApp.
    const bool flag = o->get_expected_max() == 0;
    values_[KeyOf(o)] = flag || o->results().empty() ? std::string() : o->results().back();
  }
}

bool Args::Has(std::string_view name) const { return values_.find(name) != values_.end(); }

std::optional<std::string> Args::Value(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// Empty both when the option was not given and when its value is no whole number; Has tells the
// two apart. IntRange and IntOneOf read the text the same way, so a value they let through is
// readable here.
std::optional<long long> Args::Int(std::string_view name) const {
  const auto v = Value(name);
  return v ? WholeNumber(*v) : std::nullopt;
}

CLI::Option* Flag(CLI::App& app, const std::string& names, const std::string& help) {
  // "--json=no" is refused, not read as a value.
  return app.add_flag(names, help)->disable_flag_override();
}

CLI::Option* Valued(CLI::App& app, const std::string& names, const std::string& meta, const std::string& help) {
  // No variable is bound: the value stays in the App until Args copies it. `meta` becomes the
  // option text that the usage line and the help rows show after the name.
  return app.add_option(names, help)->option_text(meta);
}

CLI::Option* JsonFlag(CLI::App& app) { return Flag(app, "--json", "print the result as JSON"); }

CLI::Option* Positional(CLI::App& app, const std::string& name, const std::string& help, bool required) {
  CLI::Option* o = app.add_option(name, help);
  return required ? o->required() : o;
}

CLI::Option* Positionals(CLI::App& app, const std::string& name, const std::string& help, int min) {
  // Extra arguments keep filling it, also when it may stay empty.
  return app.add_option(name, help)->expected(min, CLI::detail::expected_max_vector_size)->allow_extra_args();
}

// CLI11 takes an empty string from a validator as a pass and other text as the error. Both ends
// belong to the range: with 1 to 256, "256" passes while "0", "257" and "8k" give `says`.
CLI::Validator IntRange(long long low, long long high, std::string says) {
  return CLI::Validator(
      [low, high, says](std::string& text) {
        const auto v = WholeNumber(text);
        return v && *v >= low && *v <= high ? std::string() : says;
      },
      "");
}

CLI::Validator IntOneOf(std::vector<long long> allowed, std::string says) {
  return CLI::Validator(
      [allowed, says](std::string& text) {
        const auto v = WholeNumber(text);
        return v && std::find(allowed.begin(), allowed.end(), *v) != allowed.end() ? std::string() : says;
      },
      "");
}

CLI::Validator OneOf(std::vector<std::string> allowed) {
  return CLI::Validator(
      [allowed](std::string& text) {
        // The match is exact, upper and lower case included. A refusal reads "must be orla, quarn
        // or brisk, not mp3" once Describe has put the option's name before it.
        if (std::find(allowed.begin(), allowed.end(), text) != allowed.end()) return std::string();
        return "must be " + EnglishList(allowed) + ", not " + text;
      },
      "");
}

std::string EnglishList(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i)
    out += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return out;
}

void DeclareCodec(CLI::App& app, bool briskAndEq) {
  // The help lines that start with a space are list items to Wrap: each codec begins on a row of
  // its own, one column in, and its further rows start three columns in.
  Valued(app, "--codec", "orla|quarn|brisk",
         "encoder (default orla)\n"
         " orla: brought to 16 kHz mono first; --rate 16, 20, 24, 28 or 32 kbit/s (default 24)\n"
         " quarn: mono or stereo at the nearest of 16000, 22050, 24000, 32000, 44100 and 48000 Hz; --rate in "
         "kbit/s, moved to the nearest rate the stream allows (default 64)\n"
         " brisk: IMA ADPCM, mono, at the input's rate or --sample-rate; --rate is not used")
      ->check(OneOf({"orla", "quarn", "brisk"}));
  // The check is the same for each codec; which of these rates a codec can use is not decided
  // here.
  Valued(app, "--rate", "N", "bit rate in kbit/s (a move is named on standard error)")
      ->check(IntRange(1, 1000, "must be a bit rate in kbit/s (1 to 1000)"));
  if (!briskAndEq) return;
  Valued(app, "--sample-rate", "HZ", "brisk: the story's sample rate, 8000 to 48000 Hz")
      ->check(IntRange(8000, 48000, "must be 8000 to 48000 Hz"));
  Valued(app, "--eq", "INI",
         "equaliser settings for the 16 kHz conversion (orla): sections [Band1]..[Band10], freqC 20-7999 Hz, "
         "gain -24..24 dB, all keys required");
}

void DeclareJobs(CLI::App& app) {
  // No default is stored, so without the option Int("jobs") is empty and the caller picks the
  // number.
  Valued(app, "-j,--jobs", "N", "conversions at once (default: one per core; fewer when memory is short)")
      ->check(IntRange(1, 256, "must be a number of conversions from 1 to 256"));
}

namespace {

// An App with the host's ways: the last of a repeated option counts, and
// paths such as /tmp/x are arguments on every platform.
std::unique_ptr<CLI::App> NewApp(const std::string& description, const std::string& name) {
  auto app = std::make_unique<CLI::App>(description, name);
  // CLI11 copies these defaults into an option as it is added, so they must be set before anything
  // is declared.
  app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app->allow_windows_style_options(false);
  return app;
}

// Parses `args` with `app`; an exit status when --help was printed or a
// usage error (of `command`, the host's own when empty) was.
std::optional<int> Parse(CLI::App& app, const std::vector<std::string>& args, const std::string& command) {
  // CLI11 takes the words of a vector from its back, so they go in reversed.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // The help exception is itself a ParseError. Its handler must stay first, or --help would end
    // as a usage error.
    Print(app.help());
    return 0;
  } catch (const CLI::ParseError& e) {
    return UsageError(command, Describe(e, app));
  }
  return std::nullopt;
}

}  // namespace

// Builds a new App for each use, since an App also keeps the results of its parse. A command
// without a `declare` function has only the help flag.
std::unique_ptr<CLI::App> MakeApp(const Command& command) {
  auto app = NewApp(command.summary, command.path);
  app->set_help_flag("-h,--help", "show this help");
  app->footer(command.help);
  app->formatter(std::make_shared<HelpFormatter>());
  if (command.declare) command.declare(*app);
  return app;
}

std::string UsageLine(const CLI::App& app) {
  std::string out;
  for (const auto& word : UsageWords(app)) out += (out.empty() ? "" : " ") + word;
  return out;
}

std::vector<std::string> LongOptions(const CLI::App& app) {
  std::vector<std::string> out;
  for (const CLI::Option* o : app.get_options())
    if (!IsHelp(o))
      for (const auto& l : o->get_lnames()) out.push_back("--" + l);
  out.push_back("--help");
  return out;
}

std::string Wrap(const std::string& text, std::size_t width, std::size_t indent) {
  const std::string pad(indent, ' ');
  std::string out, line;
  std::size_t lead = 0, hang = 0;  // the current line's own indent, and its continuation's
  // Also with nothing to write this moves `lead` to the continuation's indent, so code that wants
  // another indent has to set it after the call.
  auto flush = [&] {
    if (!line.empty()) out += pad + std::string(lead, ' ') + line + "\n";
    line.clear();
    lead = hang;
  };
  std::istringstream lines(text);
  std::string raw;
  bool blank = false;
  while (std::getline(lines, raw)) {
    if (raw.find_first_not_of(' ') == std::string::npos) {
      flush();
      lead = hang = 0;
      blank = true;
      continue;
    }
    // The gap is written only once more text follows, so a run of blank lines becomes one and
    // those at the start or end vanish.
    if (blank && !out.empty()) out += "\n";
    blank = false;
    const std::size_t spaces = raw.find_first_not_of(' ');
    // A line with leading spaces starts an item; one without them after an item returns to the
    // left margin. Otherwise nothing is flushed and the words join the paragraph so far. An item
    // with 1 leading space gets lead 1 and hang 3.
    if (spaces > 0 || hang > 0) {
      flush();
      lead = spaces;
      hang = spaces > 0 ? spaces + 2 : 0;
    }
    std::istringstream words(raw);
    std::string word;
    while (words >> word) {
      // The test for an empty line lets a word that is wider than the room stand alone, uncut.
      if (!line.empty() && indent + lead + line.size() + 1 + word.size() > width) flush();
      line += (line.empty() ? "" : " ") + word;
    }
  }
  flush();
  // Even empty text gives one padded line: Rows writes the names over that padding.
  if (out.empty()) out = pad + "\n";
  return out;
}

// `out` is replaced only after a successful parse. Args holds copies, so it may outlive the App,
// which ends here.
std::optional<int> ParseArgs(const Command& command, std::vector<std::string> args, Args& out) {
  const auto app = MakeApp(command);
  if (auto done = Parse(*app, args, command.path)) return done;
  out = Args(*app);
  return std::nullopt;
}

void PrintHelp(const Command& command) { Print(MakeApp(command)->help()); }

std::unique_ptr<CLI::App> MakeGlobalApp(const std::string& defaultImage) {
  auto app = NewApp("Manage the stories on the player and prepare audio for it.", "taledeck");
  // The first word that is no option of ours is the command: it and all
  // after it are the command's.
  app->prefix_command();
  app->set_help_flag("-h,--help", "show this help; 'taledeck COMMAND --help' for a command");
  Valued(*app, "--image", "PATH",
         "flash image of the emulated player (default: $TALEDECK_IMAGE, else " + defaultImage + ")");
  Flag(*app, "--no-wait",
       "when another command holds the player, fail at once with exit status 75 instead of waiting (also taken "
       "among a command's own options)");
  Flag(*app, "--version", "print the host's version");
  app->footer(
      "One change to a player at a time: a command that changes it waits for the commands running on it, a command "
      "that reads it only for a change (each says once on standard error what it waits for).\n\n"
      "Exit status: 0 success, 1 failure, 2 usage error, 75 player busy (--no-wait), 130 interrupted.");
  app->formatter(std::make_shared<GlobalHelpFormatter>());
  return app;
}

std::string GlobalHelp(const std::string& defaultImage) { return MakeGlobalApp(defaultImage)->help(); }

std::optional<int> ParseGlobalArgs(const std::vector<std::string>& args, const std::string& defaultImage,
                                   const char* version, Options& options, std::vector<std::string>& rest) {
  const auto app = MakeGlobalApp(defaultImage);
  if (auto done = Parse(*app, args, "")) return done;
  // Parsing stops at the first foreign word, so only that word can be an unknown global option;
  // dashes further on belong to the command.
  rest = app->remaining();
  // Unknown options before the command are left over with it.
  if (!rest.empty() && rest.front().size() > 1 && rest.front()[0] == '-')
    return UsageError("", "unknown option " + rest.front().substr(0, rest.front().find('=')));
  // Comes after the check for unknown options, so "--version --foo" is an error, while "--version
  // put" prints the version and runs nothing.
  if (app->count("--version") > 0) {
    Printf("taledeck %s\n", version);
    return 0;
  }
  const Args parsed(*app);
  // Fields whose option was not given keep what the caller put there.
  if (const auto image = parsed.Value("image")) options.image = *image;
  if (parsed.Has("no-wait")) options.noWait = true;
  return std::nullopt;
}

// `path` must match a registered one exactly, and `option` carries its dashes; an unknown path
// gives false. "--help" is true for each registered command, as LongOptions adds it.
bool CommandTakes(const std::string& path, const std::string& option) {
  for (const auto& c : Commands()) {
    if (c.path != path) continue;
    const auto names = LongOptions(*MakeApp(c));
    return std::find(names.begin(), names.end(), option) != names.end();
  }
  return false;
}

}  // namespace cli
