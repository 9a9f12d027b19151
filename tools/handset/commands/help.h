// `handset --help` and `handset COMMAND --help`, assembled here alone: the
// texts of the command rows (command_table.cc) and the option rows
// (cli/options.cc), laid out by the row and wrapper of cli/options.h, and the
// verdicts explained by station_suite/case.h.
#pragma once

#include <string>

#include "tools/handset/cli/command_line.h"

namespace basestation {

// The whole --help text for Mode::kHelp, else that command's part.
std::string helpText(Mode topic = Mode::kHelp);

}  // namespace basestation
