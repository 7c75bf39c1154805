/*
 * Registers a command that prints TD_VERSION, which must be a C string, and returns 0.
 */
#include <cstdio>

#include "cli/command.h"

namespace {

cli::Registrar version{{"version", "", "Print the version of the host", "",
                        [](const cli::Options&, std::vector<std::string>) {
                          std::printf("taledeck %s\n", TD_VERSION);
                          return 0;
                        }}};

}  // namespace
