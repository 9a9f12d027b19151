// Every session of a run: one after another through the one station (a
// running one, or stations the suite starts where they cannot run side by
// side), or side by side, each on a station of its own in a private network
// or on a port of its own; the main session then split over several.
#pragma once

#include <string>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/station_suite/results.h"
#include "tools/handset/wire/station_timing.h"

namespace basestation {

// Why no further station could be started, and why the run could not judge
// the station at all (shared by the sessions, see StationProcess).
struct SessionReasons {
  std::string stop;
  std::string runError;
};

// Runs the sessions of `results`'s cases; each decides its cases as it goes
// (Results::decide).
void runAllSessions(const Options& options, const ConformOptions& conform, Results& results,
                    Clock::time_point origin, SessionReasons& reasons);

}  // namespace basestation
