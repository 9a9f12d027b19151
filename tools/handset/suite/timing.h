// The station's timing as the suites hold it to, the tolerances of the cases
// that measure it, in seconds, and the suites' own clock arithmetic.
#pragma once

#include <chrono>

#include "protocol/station_constants.h"
#include "tools/handset/system/clock.h"

namespace basestation {

// A pass: its two pauses, then the poll of the listening socket.
constexpr double kPauseSeconds = 2 * kPauseMillis / 1000.0;
constexpr double kPassSeconds = kPauseSeconds + kAcceptPollSeconds;

// Within kTight of the rule is OK, within kLoose NON-STRICT, beyond it FAILED.
constexpr double kTightSeconds = 0.2;
constexpr double kLooseSeconds = 0.5;

inline double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

inline Clock::duration secondsToDuration(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace basestation
