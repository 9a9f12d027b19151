// The main session's end: every client resets, which ends the station's run.
#pragma once

#include "tools/handset/station_suite/main_stage.h"

namespace basestation {

// Ends the station's run: every client resets, with a request pending when
// `endReset` (null when not selected) judges the end that follows.
void endMainSession(MainStage& stage, CaseResult* endReset);

}  // namespace basestation
