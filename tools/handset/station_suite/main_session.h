// The main session: one station, up to ten clients that run the wire cases
// side by side, a client that falls silent, an eleventh client, and the first
// rounds of replies that show the schedule; at its end the clients reset and
// the station's end of run is observed.
#pragma once

#include "tools/handset/station_suite/results.h"
#include "tools/handset/station_suite/station_plan.h"
#include "tools/handset/station_suite/station_process.h"

namespace basestation {

// Runs the main session's part of `results`; nothing when none is selected.
void runMainSession(StationProcess& station, Results& results, Clock::time_point origin);

// Runs `part` of the main session on a station of its own, its clients
// numbered from `firstClient`; nothing when the part is empty.
void runMainPart(StationProcess& station, Results& results, Clock::time_point origin,
                 const MainPart& part, int firstClient);

}  // namespace basestation
