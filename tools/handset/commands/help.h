// `handset --help`, assembled here alone: the texts of the command and option
// tables (cli/options.h), each wrapped by the one wrapper there, and the
// verdicts explained by conform/case_result.h.
#pragma once

#include <string>

namespace basestation {

// The full --help text.
std::string helpText();

}  // namespace basestation
