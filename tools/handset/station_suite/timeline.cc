/*
 * Gathers reply times under one mutex and turns them into a log. add() stores each as seconds from
 * origin_ and wakes waitFor(); snapshot() hands out a sorted copy, which timelineLog() converts
 * without needing the lock.
 */
#include "tools/handset/station_suite/timeline.h"

#include <algorithm>

#include "tools/handset/link/interrupt.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/station_timing.h"

namespace basestation {

void Timeline::add(Clock::time_point at, int client) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    served_.push_back(Served{secondsBetween(origin_, at), client});
  }
  changed_.notify_all();
}

bool Timeline::waitFor(std::size_t count, Clock::time_point deadline,
                       const std::function<bool()>& giveUp) {
  // `giveUp` runs with mutex_ held, so it must not call this object's methods, which would lock it
  // again.
  std::unique_lock<std::mutex> lock(mutex_);
  // In short steps, so an interrupted run stops waiting.
  while (served_.size() < count && Clock::now() < deadline && !interruptRequested() && !giveUp()) {
    changed_.wait_until(lock, std::min(deadline, Clock::now() + kPollSlice));
  }
  // Counted again, so a reply logged just as the deadline passes still gives true.
  return served_.size() >= count;
}

std::size_t Timeline::size() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return served_.size();
}

std::vector<Served> Timeline::snapshot() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Served> copy = served_;
  // Replies may be added out of time order; equal times keep the order they were added in.
  std::stable_sort(copy.begin(), copy.end(),
                   [](const Served& a, const Served& b) { return a.at < b.at; });
  return copy;
}

WireLog timelineLog(const std::vector<Served>& served) {
  WireLog log;
  for (const Served& s : served)
    log.add(WireEvent{logMicros(s.at), s.client, WireAct::kServed, "", ""});
  return log;
}

}  // namespace basestation
