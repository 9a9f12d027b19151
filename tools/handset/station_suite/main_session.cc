/*
 * Sets up one session in a fixed order: look up the selected cases, size the client count, window
 * and reply timeout from them, play the clients, judge the first rounds, then end the session.
 * Both entry points run the same class and differ only in the part they pass and the first
 * client's number. The stage carries the shared state from step to step.
 */
#include "tools/handset/station_suite/main_session.h"

#include <memory>

#include "tools/handset/station_suite/main_clients.h"
#include "tools/handset/station_suite/main_end.h"
#include "tools/handset/station_suite/main_rounds.h"
#include "tools/handset/station_suite/main_stage.h"
#include "tools/handset/station_suite/main_wire.h"
#include "tools/handset/wire/station_timing.h"

namespace basestation {

namespace {

// Puts the parts together: the clients play the wire cases and the watches,
// the first rounds are judged, and the session ends.
class MainSession {
 public:
  MainSession(StationProcess& station, Results& results, Clock::time_point origin,
              const MainPart& part, int firstClient)
      : stage_(station, results, origin, firstClient), wire_(stage_, part.wire), part_(part) {}

  void run() {
    Results& results = stage_.results;
    MainWatches watches;
    watches.silent = part_.silence ? results.find(Observation::kSilence) : nullptr;
    if (part_.rounds) stage_.schedule = results.observing(Observation::kFirstRounds);
    watches.eleventh = part_.rounds ? results.find(Observation::kEleventhClient) : nullptr;
    CaseResult* endReset = part_.rounds ? results.find(Observation::kEndAfterPending) : nullptr;
    // Either the schedule or the eleventh client raises the count to full capacity, however few
    // wire units there are.
    const bool wantsTen = !stage_.schedule.empty() || watches.eleventh != nullptr;
    if (wire_.empty() && watches.silent == nullptr && !wantsTen && endReset == nullptr) return;
    const std::size_t lines = wire_.clientsFor(watches.silent != nullptr, wantsTen);
    // With ten clients the window is 21 replies; zero keeps roundsComplete() false, so no client
    // waits for rounds nobody judges.
    stage_.window = stage_.schedule.empty() ? 0 : 2 * lines + 1;
    // A round of turns and then some at the station's pace, and 10 s for
    // this machine's late wake-ups, which no pace shortens.
    stage_.replyTimeout =
        secondsToDuration((static_cast<double>(lines) + 2) * stage_.station.pace().pass() + 10);

    std::vector<CaseResult*> everything = wire_.cases();
    for (CaseResult* r : stage_.schedule) everything.push_back(r);
    for (CaseResult* r : selected({watches.silent, watches.eleventh, endReset})) {
      everything.push_back(r);
    }
    std::unique_ptr<ClientConnection> extra;
    if (!playClients(stage_, wire_, lines, watches, everything, extra)) return;
    judgeFirstSession(stage_);
    // Joins only now, because the watches take lines.size() as the count of the ten when they wait
    // for finished queues and number the eleventh.
    if (extra) stage_.lines.push_back(std::move(extra));
    endMainSession(stage_, endReset);
  }

 private:
  // Must stay declared before wire_, whose constructor binds a reference to it.
  MainStage stage_;
  WirePlay wire_;
  const MainPart part_;
};

}  // namespace

void runMainSession(StationProcess& station, Results& results, Clock::time_point origin) {
  const MainPart whole = wholeMainSession(results.wireCases(), true, true);
  MainSession(station, results, origin, whole, 1).run();
}

void runMainPart(StationProcess& station, Results& results, Clock::time_point origin,
                 const MainPart& part, int firstClient) {
  MainSession(station, results, origin, part, firstClient).run();
}

}  // namespace basestation
