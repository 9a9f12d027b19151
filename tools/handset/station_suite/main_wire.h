// The wire cases of the main session, played over its clients: dealt as
// units of work to the clients' queues, each queue run on its client, what
// each unit found folded into its case, and a case decided once every client
// that ran part of it is done.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/handset/station_suite/main_stage.h"
#include "tools/handset/station_suite/main_unit.h"

namespace basestation {

using WireQueue = std::vector<WireUnit>;

class WirePlay {
 public:
  WirePlay(MainStage& stage, std::vector<CaseResult*> wire) : stage_(stage), wire_(wire) {}

  bool empty() const { return wire_.empty(); }
  const std::vector<CaseResult*>& cases() const { return wire_; }

  // How many clients the session needs: one a unit of work at most (see
  // deal), and the silent one; all ten for the first rounds.
  std::size_t clientsFor(bool silent, bool wantsTen) const;

  // The wire cases as units, dealt to `lines` clients so that all finish
  // about together: a client's turn comes once a round, so the longest
  // queue sets the session's length. The silent client, the last, gets two
  // turns less, so its silence starts while the others still ask.
  std::vector<WireQueue> deal(std::size_t lines, bool silentLast);

  // Runs one client's units in order; then, for the silent client, watches
  // that nothing comes unasked.
  void runQueue(ClientConnection& line, const WireQueue& queue, CaseResult* silent);

 private:
  // When a case's units ran, and how many are still to come.
  struct Tracking {
    Clock::time_point first = Clock::time_point::max();
    Clock::time_point last = Clock::time_point::min();
    std::size_t unitsLeft = 0;
    // Units whose client has not yet finished its queue: until then, bytes
    // that come unasked on that client may still be the case's.
    std::size_t unsettled = 0;
  };
  // One client's run through its queue.
  struct QueueRun {
    ClientConnection& line;
    CaseResult* silent;
    std::string client;  // "client N"
    CaseResult* previous = nullptr;
    bool lost = false;
    std::string lostIn;  // the case whose steps lost the line
  };

  std::vector<WireUnit> units();
  void runUnits(QueueRun& run, const WireQueue& queue);
  void keepAsking(QueueRun& run, const ConformCase& fill, CaseResult& filler, bool asked);
  void noteFillerFailure(const QueueRun& run, const CaseResult& filler);
  void endLost(const QueueRun& run, const WireQueue& queue, const CaseResult& filler);
  void settle(const WireQueue& queue);
  void noteLocked(CaseResult& result, Verdict level, const std::string& why);
  void merge(CaseResult& into, const CaseResult& from, Clock::time_point first,
             Clock::time_point last, bool ran);
  bool runUnit(ClientConnection& line, const WireUnit& unit, CaseResult* previous,
               CaseResult* silent);

  MainStage& stage_;
  std::vector<CaseResult*> wire_;
  std::map<CaseResult*, Tracking> tracking_;  // under the stage's resultsMutex once clients run
};

}  // namespace basestation
