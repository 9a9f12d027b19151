// The sessions that each start a fresh station of their own: three clients
// waiting at its start, one client that half-closes, and a start on a taken
// port. Each observes for its cases and ends the station's run.
#pragma once

#include "tools/handset/cli/command_line.h"
#include "tools/handset/station_suite/results.h"
#include "tools/handset/station_suite/station_process.h"

namespace basestation {

// A fresh station and clients A, B and C connected at its start.
void runThreeClients(StationProcess& station, Results& results, Clock::time_point origin);

// A fresh station and one client that half-closes, then closes.
void runHalfClose(StationProcess& station, Results& results, Clock::time_point origin);

// A station started while something else listens on its port.
void runPortTaken(StationProcess& station, Results& results, const Options& options);

}  // namespace basestation
