// `handset --help` and `handset COMMAND --help`, assembled here alone: the
// texts of the command and option tables (cli/options.h), laid out by the
// row and wrapper there, and the verdicts explained by conform/case.h.
#pragma once

#include <string>

#include "tools/handset/cli/command_line.h"

namespace basestation {

// The whole --help text for Mode::kHelp, else that command's part.
std::string helpText(Mode topic = Mode::kHelp);

}  // namespace basestation
