// One case of the handset suite run: the suite listens on a loopback port of
// its own, runs the handset's command through the shell with {host},
// {port}, {param1} and {param2} replaced (and HANDSET_HOST, HANDSET_PORT,
// HANDSET_PARAM1, HANDSET_PARAM2 in its environment), plays
// the case's script to every connection it makes, as `handset serve` would,
// and judges the handset on what it sent, when, and how its process ended.
#pragma once

#include <string>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/client_suite/client_cases.h"
#include "tools/handset/client_suite/handset_serving.h"
#include "tools/handset/suite/case_result.h"
#include "tools/handset/system/clock.h"

namespace basestation {

// `command` with every {host} and {port} replaced.
std::string clientCommandFor(const std::string& command, int port);

// Runs case `c` against `command` over `listener` (closed when it returns);
// times in the wire log count from `origin`; the handset is ended and fails
// the case `endSeconds` after the station's last act (clientEndSeconds()).
// Ends early, the case BLOCKED, when the run is interrupted; the handset's
// processes are gone either way.
CaseResult runClientCase(const ClientCase& c, const std::string& command, CaseListener listener,
                         Clock::time_point origin, double endSeconds = kMinEndSeconds);

}  // namespace basestation
