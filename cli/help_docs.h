// Shell completion and the manual page, both made from the commands'
// declarations so that they never disagree with --help.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace cli {

// A bash completion script for `complete -F`.
std::string BashCompletion(const std::vector<Command>& commands);

// A man(7) page for section 1.
std::string ManPage(const std::vector<Command>& commands, const std::string& version);

}  // namespace cli
