// The station's timing as the suite holds it to, the tolerances of the cases
// that measure it, in seconds, and the suite's own clock arithmetic.
#pragma once

#include <chrono>

#include "tools/handset/link/socket_session.h"

namespace basestation {

// Two 1 s pauses and the 2 s poll of the listening socket.
constexpr double kPassSeconds = 4.0;
constexpr double kPauseSeconds = 2.0;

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
