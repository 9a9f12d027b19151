// What the parts of the main session share: its station and clients, the
// replies seen so far, the cases judged on the first rounds, and the cases
// decided while their rows must still wait.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/handset/station_suite/client_connection.h"
#include "tools/handset/station_suite/results.h"
#include "tools/handset/station_suite/station_process.h"
#include "tools/handset/station_suite/timeline.h"

namespace basestation {

struct MainStage {
  MainStage(StationProcess& station, Results& results, Clock::time_point origin, int firstClient)
      : station(station),
        results(results),
        origin(origin),
        firstClient(firstClient),
        served(origin) {}

  // True once the replies of the first rounds are all seen; never when none
  // are judged.
  bool roundsComplete() { return window > 0 && served.size() >= window; }

  // Decides `cases`, unless the clients are not all connected yet (a
  // failure to connect them would still change them), or this is a running
  // station that answered nothing so far: it may be one that was not fresh,
  // an error of the run, which has no rows; they wait for the end of the
  // session then.
  void release(const std::vector<CaseResult*>& cases);
  void setOthersConnected(bool connected);
  // Decides the cases release held back, once the clients are done.
  void decideHeld();

  StationProcess& station;
  Results& results;
  const Clock::time_point origin;
  const int firstClient;
  Timeline served;
  std::vector<std::unique_ptr<ClientConnection>> lines;
  std::vector<CaseResult*> schedule;  // the cases judged on the first rounds
  std::size_t window = 0;             // the replies of the first rounds; 0 when none are judged
  Clock::duration replyTimeout{};
  std::atomic<bool> closedUnanswered{false};  // a client's connection closed, not timed out
  std::atomic<std::size_t> finished{0};       // the clients other than the silent one
  std::atomic<std::size_t> queuesDone{0};     // every client, once its queue ended
  std::mutex resultsMutex;                    // the wire cases' results, which several clients fill
  std::map<int, std::string> lost;            // client -> the case that lost it; under resultsMutex

 private:
  std::mutex heldMutex_;
  bool othersConnected_ = false;   // under heldMutex_
  std::vector<CaseResult*> held_;  // decided, but their rows wait (see release)
};

}  // namespace basestation
