// The end of the main session's first part: the schedule cases judged on the
// first rounds of replies, the held cases decided, and what a station that
// answered nothing means for the run.
#pragma once

#include "tools/handset/station_suite/main_stage.h"

namespace basestation {

// Judges the schedule and decides the held cases; a station that answered
// nothing ends the run (a running one) or the later sessions.
void judgeFirstSession(MainStage& stage);

}  // namespace basestation
