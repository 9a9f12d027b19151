// `handset --help`: the text built from the command and option tables.
#pragma once

#include <string>

namespace basestation {

// The full --help text.
std::string helpText();

}  // namespace basestation
