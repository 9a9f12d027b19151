// The one clock that times every wait of the handset, and the slices its
// waits share: a wait looks up (at Ctrl-C, at a deadline) once a slice, and a
// process asked to end gets a grace before it is killed.
#pragma once

#include <chrono>

namespace basestation {

using Clock = std::chrono::steady_clock;

// How long a wait sleeps before it looks again.
constexpr std::chrono::milliseconds kPollSlice{200};

// How long a process asked to end may take before it is killed.
constexpr std::chrono::seconds kStopGrace{2};

}  // namespace basestation
