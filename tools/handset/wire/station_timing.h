// The station's timing as a client meets it and the suites hold it to (at
// a pace, for a station whose waits are shorter), the tolerances of the
// cases that measure it, in seconds, and the suites' own clock arithmetic.
#pragma once

#include <algorithm>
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

// The least a tolerance shrinks to at a pace below 1: what a loaded machine's
// late wake-ups (of the station and of the suite's clients) may cost one
// measured time, whatever the station's pace. Scaled down to 0.02 and 0.05 s,
// a quick station's first reply would turn NON-STRICT or FAILED whenever a
// build beside it kept a core busy: the machine's fault, not the station's.
constexpr double kTightFloorSeconds = 0.05;
constexpr double kLooseFloorSeconds = 0.1;

// The paces --pace takes. Below kMinPace the floors above would let a pause
// and its loose tolerance reach a whole pass less its own (pause + loose >
// pass - loose), and a late first reply could no longer be told from one a
// pass late. None above 1: a pace is for iterating on a station whose waits
// are shorter than the protocol's.
constexpr double kMinPace = 2 * kLooseFloorSeconds / (kPassSeconds - kPauseSeconds);
constexpr double kMaxPace = 1;

// The pace a station is judged at (--pace): 1 for the protocol's, 0.1 for a
// station whose every wait is a tenth as long (basestation-quick). What the
// station waits (its pauses and passes, a round of turns, a run's end) is
// scaled by it, and so are the tolerances, down to their floors; what this
// machine takes (a process to start or end, a connect, the suite's own
// slices and margins) is not.
class Pace {
 public:
  constexpr Pace() = default;
  explicit constexpr Pace(double factor) : factor_(factor) {}

  constexpr double pause() const { return kPauseSeconds * factor_; }
  constexpr double pass() const { return kPassSeconds * factor_; }
  constexpr double tight() const { return std::max(kTightSeconds * factor_, kTightFloorSeconds); }
  constexpr double loose() const { return std::max(kLooseSeconds * factor_, kLooseFloorSeconds); }
  // `seconds` of the station's at this pace, never below `floorSeconds`,
  // what this machine needs for the same wait.
  constexpr double scaled(double seconds, double floorSeconds = 0) const {
    return std::max(seconds * factor_, floorSeconds);
  }

 private:
  double factor_ = 1;
};

inline double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

inline double secondsSince(Clock::time_point from) {
  return secondsBetween(from, Clock::now());
}

inline Clock::duration secondsToDuration(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace basestation
