// The line that reproduces a failed wire case of the station suite: the
// `handset` command that sends its requests again.
#pragma once

#include <string>

#include "tools/handset/station_suite/case.h"

namespace basestation {

// A `handset` command line that sends a wire case's requests again over one
// connection to the station at `host`:`port`, each with its expected reply,
// to paste into a POSIX shell: only the suite's own bytes, escaped as `raw`
// writes them and quoted. Empty for a case no client's requests reproduce (a
// judged case, or one whose step only listens).
std::string reproduceCommand(const ConformCase& c, const std::string& host, int port);

}  // namespace basestation
