// A timeline for timed waits that follow each other directly, such as the
// pauses and the wait for a client of the station's pass. Every wake-up comes
// a little late (a fraction of a millisecond, more on a busy or virtual
// machine); measured from the late wake-up, a pass's two pauses and its wait
// for a client would each add that lateness again. Measured from where the
// wait before was due to end, they add up to their designed length.
#pragma once

#include <chrono>
#include <cstdint>

namespace basestation {

class WaitChain {
 public:
  // Nanoseconds is the unit throughout; times are on a monotonic clock.
  // A wait that begins this soon after the previous one was due continues
  // the chain: more than a wake-up's lateness and the caller's own few
  // microseconds of work between waits, far less than any wait.
  static constexpr std::int64_t kChainWindow = 5'000'000;

  // Where a wait of `duration` that begins at `now` is due to end.
  std::int64_t due(std::int64_t now, std::int64_t duration) {
    const bool chained = hasDue_ && now >= due_ && now - due_ <= kChainWindow;
    due_ = (chained ? due_ : now) + duration;
    hasDue_ = true;
    return due_;
  }

  // A wait that ended before it was due (data arrived) starts a new timeline.
  void endedEarly(std::int64_t now) { due_ = now; }

  // How long a wait of `duration` that begins now must last, and the same
  // for a wait that ended early now: due and endedEarly on the steady clock.
  std::int64_t left(std::int64_t duration) {
    const std::int64_t start = now();
    const std::int64_t rest = due(start, duration) - start;
    return rest > 0 ? rest : 0;
  }
  void endedEarly() { endedEarly(now()); }

  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

 private:
  bool hasDue_ = false;
  std::int64_t due_ = 0;
};

}  // namespace basestation
