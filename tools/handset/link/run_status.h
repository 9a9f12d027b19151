// How a run against a station ends, and the exit status each end gives: the
// link layer says what happened, the commands turn it into a status.
#pragma once

#include "tools/handset/cli/exit_status.h"

namespace basestation {

// How a run stands: going on, or ended by the station (it refused, closed,
// or did not answer in time) or by Ctrl-C.
enum class RunStatus { kOk, kStationFailed, kInterrupted };

// The exit status a run that ended so gives.
constexpr int exitStatus(RunStatus status) {
  return status == RunStatus::kOk            ? kExitOk
         : status == RunStatus::kInterrupted ? kExitInterrupted
                                             : kExitStation;
}

}  // namespace basestation
