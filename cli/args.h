// Each command declares its options and positionals once, on a CLI::App:
// parsing, their checks, --help, the completion script and the manual page
// all come from that declaration.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli {

// What a parsed command line gave: options by their long name without the
// dashes ("json", "rate"), the last value when one is given twice, and the
// positionals in order.
class Args {
 public:
  Args() = default;
  explicit Args(const CLI::App& app);
  bool Has(std::string_view name) const;
  std::optional<std::string> Value(std::string_view name) const;
  // A value that a check declared it a whole number.
  std::optional<long long> Int(std::string_view name) const;
  const std::vector<std::string>& Positional() const { return positional_; }

 private:
  std::map<std::string, std::string, std::less<>> values_;
  std::vector<std::string> positional_;
};

// Declaring. Valued options show `meta` in the usage line and help; a
// positional is named in capitals and required unless `min` is 0.
CLI::Option* Flag(CLI::App& app, const std::string& names, const std::string& help);
CLI::Option* Valued(CLI::App& app, const std::string& names, const std::string& meta, const std::string& help);
CLI::Option* JsonFlag(CLI::App& app);
CLI::Option* Positional(CLI::App& app, const std::string& name, const std::string& help, bool required = true);
// Any number of values from `min` on.
CLI::Option* Positionals(CLI::App& app, const std::string& name, const std::string& help, int min = 1);

// Checks. Their message reads after the option's name: "must be ...".
CLI::Validator IntRange(long long low, long long high, std::string says);
CLI::Validator IntOneOf(std::vector<long long> allowed, std::string says);
CLI::Validator OneOf(std::vector<std::string> allowed);
// "a, b or c".
std::string EnglishList(const std::vector<std::string>& words);

// --codec and --rate as put, convert and sync take them; with `brisk`
// also --sample-rate and --eq.
void DeclareCodec(CLI::App& app, bool briskAndEq);
// -j N, --jobs N: conversions at once, 1 to 256, for put and sync.
void DeclareJobs(CLI::App& app);

// A command's App: its declaration, the host's help flag and formatter.
std::unique_ptr<CLI::App> MakeApp(const Command& command);

// "IN OUT [--rate K] [--json]", from the declaration.
std::string UsageLine(const CLI::App& app);
// Every long option name ("--rate"), in declaration order, "--help" last.
std::vector<std::string> LongOptions(const CLI::App& app);

// Text folded to `width` columns: lines of a paragraph are joined and
// wrapped, blank lines part paragraphs, and a line that starts with spaces
// starts an item of a list, wrapped two columns further in than its own
// start. `indent` spaces before each line.
std::string Wrap(const std::string& text, std::size_t width, std::size_t indent = 0);

// Parses `args` as `command` declares them. An exit status when the run is
// over: --help printed (0), or a usage error in one line (2).
std::optional<int> ParseArgs(const Command& command, std::vector<std::string> args, Args& out);
// Prints the command's --help.
void PrintHelp(const Command& command);

// The options that stand before the command, declared on an App whose
// parsing stops at the first word that is no option of its own: the command
// and its arguments are left for the command's App. `defaultImage` is the
// default that the help names for --image.
std::unique_ptr<CLI::App> MakeGlobalApp(const std::string& defaultImage);

// Parses the options before the command into `options`; `rest` gets the
// command's words and what follows them. An exit status when the run is
// over: --help or --version (as "taledeck VERSION") printed (0), or a usage
// error in one line (2).
std::optional<int> ParseGlobalArgs(const std::vector<std::string>& args, const std::string& defaultImage,
                                   const char* version, Options& options, std::vector<std::string>& rest);
// `taledeck --help`: the global options and the command list.
std::string GlobalHelp(const std::string& defaultImage);

// Whether the command at `path` declares `option` ("--all").
bool CommandTakes(const std::string& path, const std::string& option);

}  // namespace cli
