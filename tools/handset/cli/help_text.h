// The handset's help: the one-line usage shown with every usage error and the
// full --help text, both built from the station's facts.
#pragma once

#include <string>

namespace basestation {

// One line naming the command forms, for errors.
extern const char kUsageLine[];

// The part of --help on serve.
std::string serveHelpText();

// The full --help text.
std::string helpText();

}  // namespace basestation
