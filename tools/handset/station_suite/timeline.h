// The station's schedule as the clients see it: when every reply arrived and
// to which client, and the first rounds the schedule cases are judged on.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "tools/handset/link/socket_session.h"
#include "tools/handset/station_suite/evidence.h"

namespace basestation {

class Timeline {
 public:
  explicit Timeline(Clock::time_point origin) : origin_(origin) {}

  void add(Clock::time_point at, int client);
  // Waits until `count` replies are logged; false at the deadline, on an
  // interrupt, or once `giveUp` says they cannot come.
  bool waitFor(std::size_t count, Clock::time_point deadline, const std::function<bool()>& giveUp);
  std::size_t size();
  // Every reply so far, in time order.
  std::vector<Served> snapshot();

 private:
  Clock::time_point origin_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Served> served_;
};

// The replies as a log, an event each: served, to its client.
WireLog timelineLog(const std::vector<Served>& served);

}  // namespace basestation
