// A run of requests against a station as the link fills it in and its
// reports and the commands read it: the station's name, how the run ends
// with the exit status each end gives, and what became of each request.
#pragma once

#include <string>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/cli/exit_status.h"
#include "tools/handset/wire/request_reply.h"

namespace basestation {

// "HOST:PORT", as messages and reports name the station.
inline std::string stationName(const Options& options) {
  return options.host + ":" + std::to_string(options.port);
}

// How a run stands: going on, or ended by the station (it refused, closed,
// or did not answer in time) or by Ctrl-C.
enum class RunStatus { kOk, kStationFailed, kInterrupted };

// The exit status a run that ended so gives.
constexpr int exitStatus(RunStatus status) {
  return status == RunStatus::kOk            ? kExitOk
         : status == RunStatus::kInterrupted ? kExitInterrupted
                                             : kExitStation;
}

// What became of one request.
struct Outcome {
  RunStatus status = RunStatus::kOk;  // kOk, or how the run ended
  bool matched = true;                // a reply came and was as expected
  std::string failure;                // why no reply came (status kStationFailed)
  RequestReply exchange;              // the last exchange tried
  bool reconnected = false;           // sent again on a new connection
  std::string unasked;                // notes on bytes no request asked for, "; " between
};

}  // namespace basestation
